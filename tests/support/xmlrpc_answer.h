// SearchSubtitles answers in the OpenSubtitles XML-RPC service's own layout,
// for the tests and benchmarks that parse them.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Appends a struct member with a string value.
inline void xmlrpc_string_member(std::string &doc, const std::string &name, const std::string &value)
{
    doc += "<member>\n<name>" + name + "</name>\n<value><string>" + value + "</string></value>\n</member>\n";
}

// A "200 OK" answer whose data array holds entries, each written as
// "<value><struct>\n", its members, "</struct></value>\n".
inline std::string xmlrpc_search_answer(const std::string &entries)
{
    std::string doc = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n";
    xmlrpc_string_member(doc, "status", "200 OK");
    doc += "<member>\n<name>data</name>\n<value><array><data>\n";
    doc += entries;
    doc += "</data></array></value>\n</member>\n<member>\n<name>seconds</name>\n"
           "<value><double>0.196</double></value>\n</member>\n</struct></value>\n"
           "</param>\n</params>\n</methodResponse>\n";
    return doc;
}

// One entry of the data array, its members as (name, value) string pairs.
inline std::string xmlrpc_entry(const std::vector<std::pair<std::string, std::string>> &members)
{
    std::string doc = "<value><struct>\n";
    for (const auto &m : members)
        xmlrpc_string_member(doc, m.first, m.second);
    return doc + "</struct></value>\n";
}
