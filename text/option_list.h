#pragma once
// The KEY=VALUE,KEY,... lists of the cables (ftdi,tck=1M,serial=X and the
// simulated receiver's options), split in one place so that each refuses
// the same things: an empty item (two commas) and an option given twice,
// which would otherwise silently take the place of the first.
#include <string>
#include <vector>

struct OptionItem {
    std::string text; // as given, KEY or KEY=VALUE
    std::string key, value;
    bool has_value = false;
};

enum class OptionListFault { none, empty_item, repeated };

struct OptionList {
    std::vector<OptionItem> items;
    OptionListFault fault = OptionListFault::none;
    std::string repeated; // the key given twice, or the item for a repeatable key
};

// Splits text ("" gives no item) at every comma. Keys in repeatable may come
// more than once, each naming another thing (a broken line of the bus), but
// never the same item twice.
OptionList split_option_list(const std::string &text, const std::vector<std::string> &repeatable = {});
