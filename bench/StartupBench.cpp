// Start-up of the program, phase by phase, against a minimal Win32 program
// (create a window, show it, exit) started the same way in the same run: the
// floor of process and window creation on this machine.
//
//   startup_bench.exe PROGRAM.exe [RUNS]
//
// measures both, interleaved; the minimal program is minimal_window.exe beside
// this one.//
// Phases are seen from outside by polling the windows of the started process:
// the splash appears, the splash is gone (the initialisation is done), the main
// window is visible. Nothing of the program is linked in.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kMinimalClass[] = "MinimalWindow";
constexpr char kSplashClass[] = "ScWindow_VandraInit";
constexpr char kMainClass[] = "ScWindow_Vandra";
constexpr DWORD kRunLimitMs = 30000;
// Often enough to see the phases, seldom enough not to slow the program down:
// every look at the windows is a round trip to the window server.
constexpr DWORD kPollMs = 5;

double nowSeconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// A top-level window of the class owned by the process; null when there is none.
HWND windowOf(DWORD processId, const char* windowClass) {
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, windowClass, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) return window;
    }
    return nullptr;
}

bool visible(HWND window) { return window && IsWindowVisible(window); }

// Seconds from launch; negative when the moment never came.
struct Run {
    double splashShown = -1, initDone = -1, mainShown = -1, mainAnswers = -1;
};

struct Child {
    PROCESS_INFORMATION process{};
    bool started = false;
    double launched = 0;

    bool start(const std::string& commandLine) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string line = commandLine;
        launched = nowSeconds();
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != FALSE;
        return started;
    }
    bool exited(DWORD waitMs = 0) const { return WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0; }
    double since() const { return nowSeconds() - launched; }
    // Asks the window's process to end through `message`, then ends it if it did not.
    void finish(HWND window, UINT message) {
        if (!started) return;
        if (window && IsWindow(window)) PostMessageA(window, message, 0, 0);
        if (!exited(10000)) {
            TerminateProcess(process.hProcess, 1);
            exited(5000);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = false;
    }
};

// The window answers once its thread is back in a message loop.
bool answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
}

bool measureMinimal(const std::string& minimalProgram, Run& run) {
    Child child;
    if (!child.start("\"" + minimalProgram + "\"")) return false;
    HWND window = nullptr;
    while (child.since() * 1000 < kRunLimitMs && !child.exited()) {
        window = windowOf(child.process.dwProcessId, kMinimalClass);
        if (visible(window)) {
            run.mainShown = child.since();
            if (answers(window)) run.mainAnswers = child.since();
            break;
        }
        Sleep(kPollMs);
    }
    child.finish(window, WM_CLOSE);
    return run.mainShown >= 0;
}

bool measureProgram(const std::string& program, Run& run) {
    Child child;
    if (!child.start("\"" + program + "\"")) return false;
    HWND splash = nullptr, main = nullptr;
    while (child.since() * 1000 < kRunLimitMs && !child.exited()) {
        if (run.splashShown < 0) {
            splash = windowOf(child.process.dwProcessId, kSplashClass);
            if (visible(splash)) run.splashShown = child.since();
        } else if (run.initDone < 0 && !IsWindow(splash)) {
            run.initDone = child.since();
        }
        main = windowOf(child.process.dwProcessId, kMainClass);
        if (visible(main)) {
            run.mainShown = child.since();
            if (run.initDone < 0) run.initDone = run.mainShown;
            if (answers(main)) run.mainAnswers = child.since();
            break;
        }
        Sleep(kPollMs);
    }
    // Every instance of the program leaves on this message.
    child.finish(main, RegisterWindowMessageA("TQ_VANDRA_EXIT"));
    return run.splashShown >= 0 && run.mainShown >= 0;
}

struct Figures {
    double min = 0, median = 0;
};

Figures figuresOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median};
}

Figures phase(const std::vector<Run>& runs, double Run::*from, double Run::*to) {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(r.*to - (from ? r.*from : 0.0));
    return figuresOf(values);
}

void printPhase(const char* name, Figures f) {
    std::printf("startup: %-46s min %6.3f s  median %6.3f s\n", name, f.min, f.median);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench PROGRAM.exe [RUNS]\n");
        return 2;
    }
    std::string program = argv[1];
    int runsWanted = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string self = path;
    std::string minimalProgram = self.substr(0, self.find_last_of('\\') + 1) + "minimal_window.exe";

    // Starts of each first: files into the cache, the desktop up. A Wine
    // desktop that is just going away with the previous process can swallow
    // the first windows, so a few tries are allowed.
    bool warmedUp = false;
    for (int attempt = 0; attempt < 3 && !warmedUp; ++attempt) {
        Run warm;
        measureMinimal(minimalProgram, warm);
        warm = {};
        warmedUp = measureProgram(program, warm);
    }
    if (!warmedUp) {
        std::fprintf(stderr, "startup: the program showed no splash and main window within %lu s\n",
                     kRunLimitMs / 1000);
        return 1;
    }
    std::vector<Run> programRuns, minimalRuns;
    int failures = 0;
    for (int i = 0; i < runsWanted; ++i) {
        Run minimal, run;
        if (measureMinimal(minimalProgram, minimal)) minimalRuns.push_back(minimal);
        else ++failures;
        if (measureProgram(program, run)) programRuns.push_back(run);
        else ++failures;
        std::printf("startup: run %d: splash %.3f s, initialised %.3f s, main window %.3f s (answers %.3f s); "
                    "minimal program's window %.3f s\n",
                    i + 1, run.splashShown, run.initDone, run.mainShown, run.mainAnswers, minimal.mainShown);
        std::fflush(stdout);
    }
    if (programRuns.empty() || minimalRuns.empty()) {
        std::fprintf(stderr, "startup: no complete run\n");
        return 1;
    }
    std::printf("startup: %zu runs of the program, %zu of the minimal program\n", programRuns.size(),
                minimalRuns.size());
    printPhase("launch -> splash visible", phase(programRuns, nullptr, &Run::splashShown));
    printPhase("splash visible -> initialisation done", phase(programRuns, &Run::splashShown, &Run::initDone));
    printPhase("initialisation done -> main window visible", phase(programRuns, &Run::initDone, &Run::mainShown));
    printPhase("launch -> main window visible", phase(programRuns, nullptr, &Run::mainShown));
    printPhase("launch -> main window answers", phase(programRuns, nullptr, &Run::mainAnswers));
    printPhase("minimal program: launch -> window visible", phase(minimalRuns, nullptr, &Run::mainShown));
    printPhase("minimal program: launch -> window answers", phase(minimalRuns, nullptr, &Run::mainAnswers));

    double splash = phase(programRuns, nullptr, &Run::splashShown).median;
    double main = phase(programRuns, nullptr, &Run::mainShown).median;
    double floor = phase(minimalRuns, nullptr, &Run::mainShown).median;
    double ratio = floor > 0 ? main / floor : 0;
    std::printf("startup: ratio main window visible / minimal program's window visible (medians) = %.2f\n", ratio);
    bool met = splash <= 0.3 && main <= 1.5 && ratio <= 3.0 && failures == 0;
    std::printf("startup: targets splash <= 0.30 s, main window <= 1.50 s, ratio <= 3.00, every run complete: %s\n",
                met ? "met" : "NOT met");
    if (failures) std::printf("startup: %d runs incomplete\n", failures);
    return 0;
}
