#pragma once
// The server list: an XML document, root "VandraSerList", naming every server
// the program uses.
#include "app/AppState.h"
#include "common/XmlTree.h"

#include <string>
#include <vector>

inline constexpr char kServerListRoot[] = "VandraSerList";

// Fills the server-list fields of state from the document; lists are appended
// to and a missing element or attribute leaves its field as it was.
void parseServerList(const XmlElement& root, AppState& state);

// The built-in list written when no cached copy exists: GBK, CR LF, tabs.
std::string defaultServerList(const std::string& distServerA, const std::string& distServerB,
                              const std::string& configServerHost);

// One entry chosen uniformly, from any thread; empty text for an empty list.
std::string pickRandom(const std::vector<std::string>& list);
