#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Initialisation.h"
#include "app/ProcessTasks.h"
#include "support/RegistryValues.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

void forgetInstallKeys() {
    RegDeleteKeyA(HKEY_CURRENT_USER, kInstallKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kInstallKey);
}

struct InstallPathCase {
    const char* name;
    std::optional<std::string> user, machine;  // no value: key absent
    std::string expected;
};

class RegisteredInstallPath : public testing::TestWithParam<InstallPathCase> {
protected:
    void SetUp() override { forgetInstallKeys(); }
    void TearDown() override { forgetInstallKeys(); }
};

// The user's value first; an installation that an older version recorded for
// the machine is still found.
TEST_P(RegisteredInstallPath, ReadsTheUsersValueThenTheMachines) {
    const InstallPathCase& c = GetParam();
    RegistryValues registry;
    if (c.user) registry.setText(HKEY_CURRENT_USER, kInstallKey, "installPath", *c.user);
    if (c.machine) registry.setText(HKEY_LOCAL_MACHINE, kInstallKey, "installPath", *c.machine);
    EXPECT_EQ(registeredInstallPath(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisteredInstallPath,
    testing::Values(InstallPathCase{"BothUserWins", "C:\\u\\Vandra.exe", "C:\\m\\Vandra.exe", "C:\\u\\Vandra.exe"},
                    InstallPathCase{"OnlyMachine", std::nullopt, " C:\\m\\Vandra.exe ", "C:\\m\\Vandra.exe"},
                    InstallPathCase{"BlankUserFallsBack", "  ", "C:\\m\\Vandra.exe", "C:\\m\\Vandra.exe"},
                    InstallPathCase{"OnlyUser", "C:\\u\\Vandra.exe", std::nullopt, "C:\\u\\Vandra.exe"},
                    InstallPathCase{"Neither", std::nullopt, std::nullopt, ""}),
    [](const testing::TestParamInfo<InstallPathCase>& p) { return std::string(p.param.name); });

// A standard user's program cannot write the machine's key: the start records
// the running program for the user alone.
TEST(InstallPathRecord, TheStartRecordsTheRunningProgramUnderTheUser) {
    forgetInstallKeys();
    TempFolder folder;
    prepareInitialisation(folder.path());
    EXPECT_EQ(readRegistryText(HKEY_CURRENT_USER, kInstallKey, "installPath"), runningProgramPath());
    HKEY machine;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_QUERY_VALUE, &machine), ERROR_SUCCESS);
    forgetInstallKeys();
    appState() = AppState{};
}

}  // namespace
