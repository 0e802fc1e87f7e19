#include "common/XmlTree.h"

#include "common/Handles.h"

#include <windows.h>
#include <msxml2.h>

namespace {

constexpr IID kIidDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
// Deeper nesting is not read: it never occurs in our documents and would only cost stack.
constexpr int kMaxDepth = 64;

struct Bstr {
    BSTR s = nullptr;
    ~Bstr() { SysFreeString(s); }
    std::string text() const { return s ? ansiFromWide(std::wstring_view(s, SysStringLen(s))) : std::string(); }
};

std::wstring decode(const Bytes& bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    UINT codePage = 936;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        codePage = CP_UTF8;
    }
    // The declaration names the encoding; the reader gets text without it.
    if (text.substr(0, 5) == "<?xml") {
        size_t end = text.find("?>");
        if (end == std::string_view::npos) return {};
        std::string declaration = lowerAscii(text.substr(0, end));
        if (declaration.find("utf-8") != std::string::npos) codePage = CP_UTF8;
        text.remove_prefix(end + 2);
    }
    if (text.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

bool createReader(ComPtr<IXMLDOMDocument2>& document) {
    for (const wchar_t* progId : {L"Msxml2.DOMDocument.6.0", L"Msxml2.DOMDocument.3.0"}) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)) &&
            SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidDomDocument2,
                                       reinterpret_cast<void**>(document.put()))))
            return true;
    }
    return false;
}

void setProperty(IXMLDOMDocument2* document, const wchar_t* name, bool value) {
    BSTR key = SysAllocString(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    document->setProperty(key, v);
    SysFreeString(key);
}

void readElement(IXMLDOMNode* node, XmlElement& out, int depth) {
    Bstr name;
    node->get_nodeName(&name.s);
    out.name = name.text();

    ComPtr<IXMLDOMNamedNodeMap> attributes;
    if (SUCCEEDED(node->get_attributes(attributes.put())) && attributes) {
        long count = 0;
        attributes->get_length(&count);
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            if (FAILED(attributes->get_item(i, attribute.put())) || !attribute) continue;
            Bstr key, value;
            attribute->get_nodeName(&key.s);
            attribute->get_text(&value.s);
            out.attributes.emplace_back(key.text(), value.text());
        }
    }
    if (depth >= kMaxDepth) return;
    ComPtr<IXMLDOMNodeList> children;
    if (FAILED(node->get_childNodes(children.put())) || !children) return;
    long count = 0;
    children->get_length(&count);
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        DOMNodeType type;
        if (FAILED(children->get_item(i, child.put())) || !child || FAILED(child->get_nodeType(&type)) ||
            type != NODE_ELEMENT)
            continue;
        readElement(child.get(), out.children.emplace_back(), depth + 1);
    }
}

}  // namespace

std::string XmlElement::attribute(const std::string& key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return v;
    return {};
}

bool XmlElement::hasAttribute(const std::string& key) const {
    for (const auto& entry : attributes)
        if (entry.first == key) return true;
    return false;
}

const XmlElement* XmlElement::child(const std::string& childName) const {
    for (const XmlElement& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

const XmlElement* XmlElement::path(const std::string& names) const {
    const XmlElement* at = this;
    for (const std::string& step : splitText(names, '/')) {
        at = at->child(step);
        if (!at) return nullptr;
    }
    return at;
}

std::optional<XmlElement> parseXml(const Bytes& bytes) {
    std::wstring text = decode(bytes);
    if (text.empty()) return std::nullopt;
    ComPtr<IXMLDOMDocument2> document;
    if (!createReader(document)) return std::nullopt;
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    setProperty(document.get(), L"ProhibitDTD", true);
    setProperty(document.get(), L"AllowDocumentFunction", false);
    BSTR source = SysAllocStringLen(text.data(), UINT(text.size()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = document->loadXML(source, &loaded);
    SysFreeString(source);
    if (FAILED(hr) || loaded != VARIANT_TRUE) return std::nullopt;
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(root.put())) || !root) return std::nullopt;
    XmlElement tree;
    readElement(root.get(), tree, 0);
    return tree;
}
