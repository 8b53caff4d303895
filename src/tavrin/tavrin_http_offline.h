// The offline backend: a tavrin_http table that answers every request from a
// directory of canned files, chosen by the routes of its routes.txt (the
// format: docs/integration.md, section 2). It never reaches the network.
#pragma once

#include <memory>
#include <string>

#include "tavrin_http.h"

// One directory's route table; read-only once loaded.
struct tavrin_offline_routes;
struct tavrin_offline_deleter {
    void operator()(tavrin_offline_routes *routes) const noexcept;
};
using tavrin_offline = std::unique_ptr<tavrin_offline_routes, tavrin_offline_deleter>;

// Loads dir/routes.txt; nullptr with error set to "fake http: dir path too
// long" (1024 bytes or more), "fake http: cannot read DIR/routes.txt" or
// "fake http: DIR/routes.txt has no routes".
tavrin_offline tavrin_offline_load(const std::string &dir, std::string &error);

// The table answering from routes, its ctx (nullptr: no route matches any
// request); valid while routes is. struct_size 40, abi 1, caps 0: one
// exchange at a time, in the order they are sent. A request's error text
// ("fake: ...") is malloc'd and released through free_buf.
tavrin_http tavrin_offline_table(const tavrin_offline_routes *routes);
