/*
 * Opens device links from candidate specification texts and keeps each open link once, keyed by
 * its normalised text, under a lock shared with readers on other threads. TKelConManFile supplies
 * the candidates from a list file found on a search path, from given text, or from a built-in
 * default, and OpenAll feeds them through AddLink. PublishConMan copies each link's specification,
 * identity and model identifier into module state, so the Link* readers answer from that copy and
 * touch a live link only to count its waiting bytes.
 */
#include "link/KelConMan.h"

#include <mutex>
#include <vector>

#include "platform/Paths.h"
#include "platform/TextUtil.h"

namespace quindral {

TKelConMan::~TKelConMan() {
    CloseAll();
}

int TKelConMan::Find(const std::string& text) {
    // Leaves the parsed text in Spec, which AddLink then builds the link from; Spec itself is not
    // guarded by Lock.
    Spec.Parse(text);
    const std::string key = Spec.AsText();
    std::lock_guard lock(Lock);
    for (std::size_t i = 0; i < Links.size(); ++i)
        if (SameText(Links[i].Text, key)) return static_cast<int>(i);
    return -1;
}

int TKelConMan::AddLink(const std::string& text) {
    if (text.empty() || Find(text) != -1) return -1;
    if (Spec.AsText().empty()) return -1;
    if (!Spec.Valid) return -1;
    auto link = std::make_unique<TKelLink>(Spec);
    link->TraceMask = TraceMask;
    // Opening happens outside Lock, so Count and Item stay answerable while a slow device
    // identifies itself.
    if (!link->Open()) return -1;
    std::lock_guard lock(Lock);
    Links.push_back({link->SpecText(), std::move(link)});
    return static_cast<int>(Links.size()) - 1;
}

void TKelConMan::CloseAll() {
    for (;;) {
        std::unique_ptr<TKelLink> link;
        {
            std::lock_guard lock(Lock);
            if (Links.empty()) return;
            // Each link leaves the list under the lock before it is destroyed, so no reader finds
            // an entry whose link is going.
            link = std::move(Links.front().Link);
            Links.erase(Links.begin());
        }
        // Closed outside the lock: ending a link thread may take its time-out.
        link.reset();
    }
}

int TKelConMan::Count() {
    std::lock_guard lock(Lock);
    return static_cast<int>(Links.size());
}

TKelLink* TKelConMan::Item(int i) {
    std::lock_guard lock(Lock);
    if (i < 0 || i >= static_cast<int>(Links.size())) return nullptr;
    return Links[static_cast<std::size_t>(i)].Link.get();
}

TKelConManFile::TKelConManFile() {
    const std::string base = UserConfigBase();
    if (!base.empty()) AddPath(base + "/quindral");
    const std::string home = HomeDir();
    if (!home.empty()) AddPath(home + "/." + "quindral" + "/" + "config");
    AddPath("/etc/quindral");
}

void TKelConManFile::AddPath(const std::string& dir) {
    SearchPath = SearchPath.empty() ? dir : SearchPath + PathSeparator + dir;
}

void TKelConManFile::SetFileName(const std::string& name) {
    FileName.clear();
    if (name.empty()) return;
    std::size_t start = 0;
    // For "a:b", start takes 0, then 2, then 4, which passes the end and stops; an empty
    // SearchPath yields one empty directory, which is skipped. An empty PathSeparator makes the
    // whole path one directory, and stepping by at least one byte still ends the loop.
    while (start <= SearchPath.size()) {
        std::size_t end = SearchPath.find(PathSeparator, start);
        if (end == std::string::npos || PathSeparator.empty()) end = SearchPath.size();
        const std::string dir = SearchPath.substr(start, end - start);
        if (!dir.empty() && FileExists(dir + "/" + name)) {
            FileName = dir + "/" + name;
            return;
        }
        start = end + std::max<std::size_t>(PathSeparator.size(), 1);
    }
}

bool TKelConManFile::Load(const std::string& source, bool asText) {
    Entries.clear();
    if (asText) {
        Entries = SplitLines(source);
    } else {
        // An empty source keeps the FileName found before.
        if (!source.empty()) SetFileName(source);
        if (!FileName.empty()) ReadLines(FileName, Entries);
    }
    if (!Entries.empty()) return true;
    Entries = SplitCommaText(DefaultList);
    return false;
}

int TKelConManFile::OpenAll(int max) {
    if (Count() != 0) return -1;
    int n = 0;
    if (Entries.empty()) Load("", false);
    for (const std::string& entry : Entries) {
        if (AddLink(entry) != -1) ++n;
        // The limit is checked only after an attempt, so with max at 0 or below the first
        // candidate is still tried.
        if (n >= max) break;
    }
    if (Fallback.empty() || n != 0) return n;
    // The || stops at the first member of the chain that opens, and any success counts as one
    // link.
    if (AddLink(Fallback) != -1 || AddLink("UDP:ORVALE") != -1 || AddLink("NIL:") != -1) n = 1;
    return n;
}

std::string FirstUSBSerialDevice(const std::string& dir) {
    const std::vector<std::string> devices = SplitCommaText(USBDeviceList(0, dir));
    return devices.empty() ? std::string() : devices.front();
}

namespace {

// What the readers may know of a link without asking the device: taken when the list is published, on
// the thread that opened the links, while no driver uses them yet.
struct TLinkFacts {
    std::string Spec;
    std::string Ident;
    std::string ModelId;
};

std::mutex PublishedLock;
TKelConMan* Published = nullptr;
std::vector<TLinkFacts> PublishedFacts;

const TLinkFacts* FactsAt(int index) {
    if (!Published || index < 0 || index >= static_cast<int>(PublishedFacts.size())) return nullptr;
    return &PublishedFacts[static_cast<std::size_t>(index)];
}

} // namespace

void PublishConMan(TKelConMan* conMan) {
    std::vector<TLinkFacts> facts;
    if (conMan) {
        // The snapshot is built under the manager's lock only; PublishedLock is taken after that
        // lock is released, so the two are not held together here.
        std::lock_guard lock(conMan->Lock);
        for (const TKelConMan::TEntry& entry : conMan->Links)
            facts.push_back({entry.Link->SpecText(), entry.Link->IdentString->CachedText(), entry.Link->ModelId});
    }
    std::lock_guard lock(PublishedLock);
    Published = conMan;
    PublishedFacts = std::move(facts);
}

int LinkCount(int index) {
    std::lock_guard published(PublishedLock);
    if (!Published) return 0;
    // The count is the snapshot's, taken when the list was published.
    if (index < 0) return static_cast<int>(PublishedFacts.size());
    if (!FactsAt(index)) return 0;
    // The byte queue has its own lock; the link cannot go while the list is published.
    std::lock_guard lock(Published->Lock);
    TKelLink* link = Published->Item(index);
    return link ? static_cast<int>(link->Available()) : 0;
}

std::string LinkSpecText(int index) {
    std::lock_guard published(PublishedLock);
    const TLinkFacts* facts = FactsAt(index);
    return facts ? facts->Spec : std::string();
}

std::string LinkIdentText(int index) {
    std::lock_guard published(PublishedLock);
    const TLinkFacts* facts = FactsAt(index);
    return facts ? facts->Ident : std::string();
}

std::string LinkModelId(int index) {
    std::lock_guard published(PublishedLock);
    const TLinkFacts* facts = FactsAt(index);
    return facts ? facts->ModelId : std::string();
}

} // namespace quindral
