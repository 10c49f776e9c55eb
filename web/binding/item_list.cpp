/*
 * Walks the text once, line by line, copying the parts around each line's first tab into an item.
 */
#include "web/binding/item_list.h"

#include <string>
#include <string_view>

namespace quenby::web {

std::vector<BatchItem> ParseItems(const char* list, const char* outputFolder) {
  std::vector<BatchItem> items;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and an unterminated last line would repeat
    // forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t tab = line.find('\t');
    // A skipped line takes up no index, so later items move up.
    if (tab == std::string_view::npos) continue;
    items.push_back(BatchItem{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)),
                              outputFolder});
  }
  return items;
}

}  // namespace quenby::web
