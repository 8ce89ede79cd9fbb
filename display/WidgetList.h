// An ordered list of widgets that does not own them: paint order and hit-test order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quindral {

class TDisplayWidget;

class TWidgetList {
public:
    void Add(TDisplayWidget* w) { Items.push_back(w); }
    // index is clamped to the list.
    void Insert(std::size_t index, TDisplayWidget* w) {
        Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(std::min(index, Items.size())), w);
    }
    void Remove(TDisplayWidget* w) { std::erase(Items, w); }
    std::size_t Count() const { return Items.size(); }
    TDisplayWidget* operator[](std::size_t i) const { return Items.at(i); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    std::vector<TDisplayWidget*> Items;
};

} // namespace quindral
