// lvsf_test::socket_http() is a shell HTTP backend (a tavrin_http table) of
// the kind a player writes itself: plain HTTP/1.0 over a blocking socket, to
// loopback addresses only (http://127.x.x.x:PORT/...). While it waits for the
// body it calls on_body with no bytes every 20 ms, so that a stop asked by the
// library (a cancel) reaches it without data coming; a callback's stop ends
// the exchange as completed. It fails an exchange that takes longer than its
// timeout_ms, or 30 s.
#pragma once

#include "tavrin_http.h"

namespace lvsf_test {

const tavrin_http *socket_http();

} // namespace lvsf_test
