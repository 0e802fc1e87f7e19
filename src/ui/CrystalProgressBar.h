#pragma once
// A "msctls_progress32" control drawn in a glassy two-tone look: gradient track
// and fill, a coloured one-pixel border with rounded corners and a centred text
// that may include the percentage. The control is subclassed and every drawing
// value lives in a window property on the control ("Didod_PBM_..."), so the
// window procedure draws without reaching the object.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>

using QuadColors = std::array<COLORREF, 4>;

// Text styles of setText.
enum CrystalTextStyle : int {
    kCrystalNoText = 0,
    kCrystalText = 1,             // the content
    kCrystalPosition = 2,         // the position in decimal
    kCrystalPercent = 3,          // "37%"
    kCrystalTextPosition = 4,     // content + position
    kCrystalTextPercent = 5,      // content + "37%"
};

// Colour style that takes the object's custom colours (setCustomColors).
inline constexpr int kCrystalCustomStyle = 8;

class CrystalProgressBar {
public:
    CrystalProgressBar() = default;
    CrystalProgressBar(const CrystalProgressBar&) = default;
    CrystalProgressBar& operator=(const CrystalProgressBar&) = default;
    // The control belongs to its parent and outlives the object.
    virtual ~CrystalProgressBar() = default;

    // Colour of the pixels outside the rounded corners; returns the system button-face colour.
    virtual COLORREF setCornerColor(COLORREF color);
    // Colours of style 8; they take effect at the next setColorStyle(8).
    virtual void setCustomColors(const QuadColors& fill, const QuadColors& track, COLORREF border, COLORREF text);
    // Creates and subclasses the control; when the object already has a live control
    // it is returned unchanged. Null when nothing was created.
    virtual HWND create(HWND parent, int x, int y, int width, int height);
    // Styles 1-7 are fixed schemes, 8 the custom one; anything else is taken as 1.
    virtual void setColorStyle(int style, bool outline = false, COLORREF outlineColor = 0);
    // The stored style when it is 1-7; every other value (8 included) reads as 1.
    virtual int getColorStyle() const;
    virtual void setText(int textStyle, const std::string& content);
    // Draws for dpi: border, corners and text offsets scaled, the text in
    // programFont(dpi). Until set: 96 DPI and the program's interface font.
    virtual void setDpi(int dpi);
    // Takes over an existing progress bar; false when this object already has a live
    // control or the window is not a "msctls_progress32".
    virtual bool attach(HWND window);
    // Installs the drawing procedure (once per window) and drops the sunken edges.
    virtual void subclass(HWND window);
    virtual HWND getHandle() const { return window_; }
    virtual bool isCreated() const { return window_ && IsWindow(window_); }
    // Values not given keep the present ones (position in the parent's client coordinates).
    virtual void move(int x, bool xGiven, int y, bool yGiven, int width, bool widthGiven, int height,
                      bool heightGiven, bool noRedraw);
    virtual int getWidth() const;
    virtual int getHeight() const;
    virtual SIZE getSize() const;
    virtual void show();
    virtual void hide();
    // 16-bit bounds (PBM_SETRANGE), step 1.
    virtual void setRange(int minimum, int maximum);
    virtual void setPos(int position);
    virtual PBRANGE getRange() const;
    virtual int getMin() const;
    virtual int getMax() const;
    virtual int getPos() const;

private:
    HWND window_ = nullptr;
    QuadColors customFill_{};
    QuadColors customTrack_{};
    COLORREF customText_ = 0;
    COLORREF customBorder_ = 0;
};

// Fraction of the bar drawn: position / (high - low), clamped to 0..1.
double crystalFraction(int low, int high, int position);
// Whole pixels (or percent points) of `length` covered by the fraction, truncated.
int crystalFillLength(int length, double fraction);
// The text drawn for a text style; empty for a style without text.
std::string crystalText(int textStyle, const std::string& content, int position, double fraction);

// Draws the control as it paints: into `target` over its client rectangle. With a
// null target it draws into the window's own context over the window rectangle.
void drawCrystalProgressBar(HWND control, HDC target);
