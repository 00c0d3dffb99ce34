#include "text/option_list.h"

#include <algorithm>

OptionList split_option_list(const std::string &text, const std::vector<std::string> &repeatable) {
    OptionList list;
    if (text.empty()) return list;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        OptionItem item;
        item.text = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t eq = item.text.find('=');
        item.key = item.text.substr(0, eq);
        item.has_value = eq != std::string::npos;
        item.value = item.has_value ? item.text.substr(eq + 1) : "";
        list.items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (size_t i = 0; i < list.items.size(); ++i) {
        const OptionItem &item = list.items[i];
        if (item.text.empty()) {
            list.fault = OptionListFault::empty_item;
            return list;
        }
        const bool many = std::find(repeatable.begin(), repeatable.end(), item.key) != repeatable.end();
        for (size_t j = 0; j < i; ++j) {
            const OptionItem &before = list.items[j];
            if (before.key != item.key || (many && before.text != item.text)) continue;
            list.fault = OptionListFault::repeated;
            list.repeated = many ? item.text : item.key;
            return list;
        }
    }
    return list;
}
