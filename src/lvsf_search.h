// Extended search, ranking and the results JSON.
#pragma once

// Frees the cached results JSON (shutdown hook).
void lvsf_search_shutdown();
