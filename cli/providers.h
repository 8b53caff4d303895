// The providers by the names the program's options and lines give them: the
// library's names (lvsubfetch_provider_name).
#pragma once

#include <string>
#include <utility>
#include <vector>

using provider_names = std::vector<std::pair<std::string, int>>; // name, LVSF_P_* bit

// Every provider name with its bit, in name order.
provider_names provider_list();
// The provider's bit for its name, 0 for an unknown name.
int provider_bit(const std::string &name);
// The name of a provider bit, "?" for none.
const char *provider_name(int bit);
// The mask of a comma list of provider names; -1 when a name is unknown.
int provider_mask(const std::string &list);
