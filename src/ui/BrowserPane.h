#pragma once
// The main window's embedded web page: the system's WebBrowser control hosted
// in a child window by a minimal hand-written OLE in-place container.
#include <windows.h>
#include <oaidl.h>

#include <string>

// What to adjust in a page once its document has loaded.
enum class PageFix { None, HideHtmlOverflow, HideBodyOverflowX };

// Decided by exact equality with the two pages the pane knows; links followed
// from them (or the same page with another query) are left alone.
PageFix pageFixFor(const std::string& loadedUrl, const std::string& homeUrl, const std::string& logUrl);

// Applies `fix` to an HTML document through late binding: the home page gets a
// style sheet hiding the page's scroll bars (script run through
// parentWindow.execScript), the log gets body.style.overflowX = "hidden".
// False when there is no document or a step fails; never waits.
bool applyPageFix(IDispatch* document, PageFix fix);

class BrowserSite;

class BrowserPane {
public:
    BrowserPane() = default;
    ~BrowserPane() { destroy(); }
    BrowserPane(const BrowserPane&) = delete;
    BrowserPane& operator=(const BrowserPane&) = delete;

    // Always leaves a child window `id` of `parent` at x,y w×h (when the parent
    // exists); true only when the browser control lives in it. Without the
    // control the window stays an empty white area.
    bool create(HWND parent, int id, int x, int y, int w, int h);
    // The same in two steps: the white area now, the control later (once).
    bool createHost(HWND parent, int id, int x, int y, int w, int h);
    bool createControl();
    // createControl (or create) has run, whether or not the control lives.
    bool controlTried() const { return controlTried_; }
    // Starts loading `url` (GBK); `extraHeaders` are added to the request, a
    // missing final CR LF is supplied. Returns at once; false without a control.
    bool navigate(const std::string& url, const std::string& extraHeaders = {});
    // The pages whose loaded documents get a PageFix.
    void setPages(const std::string& homeUrl, const std::string& logUrl);
    bool created() const { return site_ != nullptr; }
    // The control takes the window's present size (after the window was moved or resized).
    void fitToWindow();
    HWND window() const { return host_; }
    // Closes the control and destroys the child window; safe to call twice.
    void destroy();

private:
    friend class BrowserSite;
    void onDocumentComplete(const std::string& url);
    void releaseControl();

    HWND host_ = nullptr;
    BrowserSite* site_ = nullptr;
    bool oleInitialised_ = false;
    bool controlTried_ = false;
    std::string homeUrl_, logUrl_;
};
