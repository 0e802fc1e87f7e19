// An undo run's manifest and folder name from the game folder: whatever they
// hold, every line taken keeps the path rule, a manifest written from the
// lines reads back as the same lines, and a run name's parts give it again.
#include "FuzzInput.h"
#include "core/BackupManifest.h"
#include "core/SafePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string name = input.text();
    const std::string text = input.text();

    std::vector<std::string> bad;
    std::vector<ManifestLine> lines = parseManifestText(text, &bad);
    for (const ManifestLine& line : lines) {
        FUZZ_CHECK(line.kind != LineKind::Kept);
        FUZZ_CHECK(!pathBelow("C:\\interface\\", line.relative, line.kind == LineKind::Folder).empty());
        if (line.kind == LineKind::Isolated) FUZZ_CHECK(isSafeComponent(line.quarantineName));
    }
    for (const std::string& line : bad) FUZZ_CHECK(line.size() <= 260);
    std::vector<std::string> again;
    FUZZ_CHECK(parseManifestText(manifestText(lines), &again) == lines);
    FUZZ_CHECK(again.empty());
    FUZZ_CHECK(countedFiles(lines) <= int(lines.size()));
    if (!lines.empty()) FUZZ_CHECK(withStamps({lines.front()}, lines).size() <= lines.size() + 1);

    if (std::optional<RunName> run = parseRunName(name)) {
        FUZZ_CHECK(backupRunDate(name).size() == 19);
        if (run->number > 0) FUZZ_CHECK(runFolderName(run->number, run->stamp) == name);
        FUZZ_CHECK(!runComesBefore(name, name));
    }
    return 0;
}
