// The provider table: the list of the providers' rows (each defined by its
// unit: see lvsf_provider_desc in the kit), found by bit. The slot names and
// built-in hosts sit below, in lvsf_slots, since the transport names
// providers in its messages too.
#pragma once

#include "providers/lvsf_provider.h"

struct lvsf_result;

// The row of one provider bit, or nullptr.
const lvsf_provider_desc *lvsf_provider(unsigned bit);
// Forgets the session of one provider (a changed host, key or login).
void lvsf_reset_session(unsigned bit);
// Forgets every provider's session (a new transport, shutdown).
void lvsf_reset_sessions();
// Attaches the file of result index through its provider; an lvsf_error code.
int lvsf_download(int index);
