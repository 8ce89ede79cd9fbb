#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "link/KelLink.h"

namespace quindral::fuzz {

namespace {

// Command bytes: register and address digits, the stop characters that end chunks, and a few others.
constexpr char Alphabet[] = "0123456789abcdef[]@nsp?xDKATW>U|!rw";

// A device at the far side of a transport, played from the fuzz input. It echoes each chunk the link
// writes as the input says (exactly, with a letter changed, cut short, or late), and once the whole
// command is out it sends the reply the input holds, at once or late. After a short echo it says
// nothing more of that command, and after a late one everything else of it comes late too, so that
// bytes of the device never pass for an echo they are not. Nothing waits: a read that cannot be served
// at once times out, dropping what had come (as the real transports do), and only then do the late
// bytes arrive. Reads and writes come from the link thread or the reader, one at a time.
class TScriptedSock final : public IKelSock {
public:
    explicit TScriptedSock(TFuzzInput& input) : FInput(input) {}

    // The next command and its reply; bytes of earlier exchanges stay where they are.
    void Expect(const std::string& command, const std::string& reply, bool replyLate) {
        std::lock_guard lock(FLock);
        FCommand = command;
        FWritten = 0;
        FReply = reply;
        FReplyLate = replyLate;
        FEchoesExact = true;
        FStale = !FBuffer.empty() || !FLate.empty();
        FLag = false;
        FCut = false;
        FReplied = false;
    }
    // Every chunk of the command was echoed exactly, the count bytes asked of its reply came in time,
    // and no byte of an earlier exchange stood in the way: the only case in which the link can return
    // the reply.
    bool Clean(uint32_t count) {
        std::lock_guard lock(FLock);
        const bool replyInTime = count == 0 || (!FReplyLate && FReply.size() >= count);
        return !FStale && FEchoesExact && FReplied && replyInTime && FWritten == FCommand.size();
    }
    // Bytes of an earlier exchange were on the line when this command went out.
    bool Stale() {
        std::lock_guard lock(FLock);
        return FStale;
    }

    bool Open() override { return true; }
    void Close() override {}
    void Write(const std::string& text) override {
        std::lock_guard lock(FLock);
        // The link may have dropped what the line held just before its first chunk.
        if (FWritten == 0) FStale = !FBuffer.empty() || !FLate.empty();
        FWritten += text.size();
        const uint8_t mode = FInput.Byte();
        const bool quiet = FCut;
        std::string echo = text;
        if (!FLag && !FCut) {
            switch (mode % 4) {
            case 1:
                echo[(mode >> 2) % echo.size()] ^= 0x20;
                FEchoesExact = false;
                break;
            case 2:
                echo.resize(echo.size() - 1 - (mode >> 2) % echo.size());
                FEchoesExact = false;
                FCut = true;
                break;
            case 3:
                FEchoesExact = false;
                FLag = true;
                break;
            }
        }
        // A nested command's last byte brings one byte more from the machine behind.
        if (quiet)
            echo.clear();
        else if (!FCut && echo.back() == '|')
            echo += static_cast<char>(FInput.Byte());
        Say(echo, FLag);
        if (FWritten >= FCommand.size() && !FReplied) {
            FReplied = true;
            if (!FCut) Say(FReply, FLag || FReplyLate);
        }
    }
    uint32_t Available() override {
        std::lock_guard lock(FLock);
        return static_cast<uint32_t>(FBuffer.size());
    }
    std::string Read(uint32_t count, int) override {
        std::lock_guard lock(FLock);
        if (FBuffer.size() >= count) {
            std::string text = FBuffer.substr(0, count);
            FBuffer.erase(0, count);
            return text;
        }
        FBuffer = std::exchange(FLate, std::string());
        FReceived += FBuffer.size();
        throw EKelLink(leTimeOut);
    }
    void Reset(EKelLinkErrno) override {
        std::lock_guard lock(FLock);
        FBuffer.clear();
    }
    uint64_t Received() override {
        std::lock_guard lock(FLock);
        return FReceived;
    }

private:
    void Say(const std::string& bytes, bool late) {
        if (late) {
            FLate += bytes;
            return;
        }
        FBuffer += bytes;
        FReceived += bytes.size();
    }

    std::mutex FLock;
    TFuzzInput& FInput; // the link thread takes the echo choices while the fuzz entry waits
    std::string FBuffer;
    std::string FLate;
    uint64_t FReceived = 0;
    std::string FCommand;
    std::size_t FWritten = 0;
    std::string FReply;
    bool FReplyLate = false;
    bool FEchoesExact = true;
    bool FStale = false;
    bool FLag = false;
    bool FCut = false;
    bool FReplied = false;
};

constexpr int MaxExchanges = 8;
constexpr std::size_t MaxCommand = 24;

} // namespace

void FuzzLinkExchange(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    TKelLink link(TKelLinkSpec("NIL:QD320003"));
    auto owned = std::make_unique<TScriptedSock>(input);
    TScriptedSock& sock = *owned;
    // Before anything is queued the link thread does not touch its transport.
    link.Sock = std::move(owned);
    for (int exchange = 0; exchange < MaxExchanges && !input.Empty(); ++exchange) {
        // Each exchange: command length, command bytes, reply count asked, reply length and
        // timing, reply bytes; the device's echo choices are taken as the link writes.
        const std::size_t length = 1 + input.Byte() % MaxCommand;
        std::string command;
        for (std::size_t i = 0; i < length; ++i)
            command += Alphabet[input.Byte() % (sizeof Alphabet - 1)];
        const uint32_t count = input.Byte() % 9;
        const uint8_t replyShape = input.Byte();
        std::string reply;
        for (int i = 0; i < replyShape % 12; ++i)
            reply += static_cast<char>(input.Byte());
        sock.Expect(command, reply, (replyShape & 0x80) != 0);
        link.StartOperation();
        try {
            link.Write(command);
            const std::string text = link.Read(count);
            FUZZ_CHECK(text.size() == count, "a read returns exactly the bytes asked");
            if (!sock.Stale()) {
                FUZZ_CHECK(sock.Clean(count),
                           "a reply is returned only after every echo matched and in time");
                FUZZ_CHECK(text == reply.substr(0, count), "the reply returned is the device's reply");
            }
        } catch (const EKelLink& e) {
            FUZZ_CHECK(e.Errno() != leOK, "a failure carries its code");
            FUZZ_CHECK(std::strlen(e.what()) > 0, "a failure says what happened");
            FUZZ_CHECK(!sock.Clean(count) || sock.Stale(),
                       "a clean exchange is not failed (" + std::string(LinkErrorName(e.Errno())) + ")");
        }
    }
}

} // namespace quindral::fuzz
