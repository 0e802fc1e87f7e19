#pragma once
// What the tests that start the main window share: the server list a scripted
// server answers with.
#include <windows.h>

#include <string>

inline std::string serverList(const std::string& base) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<VandraSerList>\r\n<Client version=\"2.41\"/>\r\n"
           "<Plugin><KingSoft><Server OnlinePath=\"" + base + "/Plugin/KingSoft/\"/></KingSoft></Plugin>\r\n"
           "</VandraSerList>\r\n";
}
