#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/ui/EnviroConfig.h"
#include "base/ui/WxUiUtils.h"

#include <wx/scrolwin.h>

class wxBitmapButton;
class wxBoxSizer;

namespace Tessra {

class CustomButton;
class CustomStaticText;

// The History page's scrolled column of thumbnail buttons, the newest on top; it scrolls in steps
// of 5 pixels once the column is taller than the pane. User-interface thread only.
class ScrolledPane : public wxScrolledWindow {
public:
    static constexpr int SCROLL_STEP = 5;

    ScrolledPane(wxWindow* parent, int id);
    ~ScrolledPane() override;

    // Puts `window` on top of the column.
    void add(wxWindow* window);

    wxBoxSizer* column() const { return sizer; }

private:
    wxBoxSizer* sizer;
};

// One saved render on the History page: its thumbnail image (a wxBitmapButton carrying the id)
// over a caption row with save, resume and remove icon buttons, each of which calls its function
// with this button. User-interface thread only.
class BitmapButton : public TovelBorder {
public:
    using Action = SharedPtr<Function<void(wxWindow*)>>;
    static constexpr int ICON_SIZE = 18;

    BitmapButton(ScrolledPane* parent, EnviroConfig const& skin, int id, wxString const& label, wxBitmap const& image,
                 wxPoint const& position, wxSize const& size, long style, Action remove, Action save, Action resume);
    ~BitmapButton() override;

    wxBitmapButton* imageButton() const { return image; }
    CustomButton* removeButton() const { return remove; }
    CustomButton* saveButton() const { return save; }
    CustomButton* resumeButton() const { return resume; }
    CustomStaticText* captionText() const { return caption; }

    // False for a saved render whose size differs from the current render's.
    bool selectable = true;

private:
    wxBitmapButton* image = nullptr;
    CustomButton* remove = nullptr;
    CustomButton* save = nullptr;
    CustomButton* resume = nullptr;
    CustomStaticText* caption = nullptr;
    Action removeAction;
    Action saveAction;
    Action resumeAction;
};

} // namespace Tessra
