// A downloaded manifest: whatever it holds, every name it gives for a folder
// or a file stays below interface\ and no count exceeds what the text holds.
#include "FuzzInput.h"
#include "core/Manifest.h"
#include "core/SafePath.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes body(data, data + size);
    std::string text = textOf(repairLineEnds(body));
    hasManifestMarker(text);

    IniText document;
    document.loadText(text);
    for (const IniText::Entry& e : document.entries()) FUZZ_CHECK(document.get(e.section, e.key) == e.value);
    std::vector<std::string> sections;
    FUZZ_CHECK(document.sectionNames(sections) == document.sectionCount());

    PluginList online;
    buildOnlineList(document, online);
    for (const PluginRecord& record : online) {
        FUZZ_CHECK(isSafeComponent(record.folder));
        std::vector<std::string> files = pluginFiles(document, record.folder);
        FUZZ_CHECK(files.size() <= size_t(document.entryCount(record.folder, true)));
        for (const std::string& file : files) FUZZ_CHECK(!pathBelow("C:\\interface\\", file).empty());
    }
    std::vector<std::string> deletions = readDeleteList(document);
    FUZZ_CHECK(deletions.size() <= size_t(document.entryCount("DeleteFile", true)));
    for (const std::string& path : deletions) FUZZ_CHECK(!pathBelow("C:\\interface\\", path, true).empty());

    PluginList local = online;
    for (PluginRecord& record : local) {
        FUZZ_CHECK(std::isfinite(versionNumber(record.version)));
        record.version = record.description;  // another version for the same folder
    }
    compareWithLocal(online, local);

    // A file's text: LF line ends, merged into the same document.
    document.loadLines(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
