#pragma once
// A parsed XML document as a plain tree, read with the platform's XML reader
// (MSXML). Documents from the network are loaded with DTDs and external
// resources off. Texts are GBK.
#include "common/Text.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;  // child elements only, in document order

    // Empty when the attribute is missing.
    std::string attribute(const std::string& key) const;
    bool hasAttribute(const std::string& key) const;
    // The first child element of that name, or null.
    const XmlElement* child(const std::string& childName) const;
    // Follows "A/B/C" from this element's children; null when a step is missing.
    const XmlElement* path(const std::string& names) const;
};

// The root element of the document in bytes, or nothing when the bytes are not
// well-formed XML. Bytes are GBK unless the declaration or a BOM says UTF-8:
// the reader is given decoded text, since some reader versions reject a
// "gb2312" declaration. Called on a thread that has initialised COM.
std::optional<XmlElement> parseXml(const Bytes& document);
