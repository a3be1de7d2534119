// The preview of the laid-out pages on the console.
#pragma once

#include "zazirivi/destinations.h"

#include <string_view>
#include <vector>

namespace zazirivi {

// Shows the pages to the operator and returns when the operator leaves.
void RunPreview(const Listing& listing, std::string_view language);

} // namespace zazirivi
