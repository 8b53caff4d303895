// OpenSubtitles REST provider.
#pragma once

// Forgets the session token and the resolved download base.
void lvsf_rest_reset();
