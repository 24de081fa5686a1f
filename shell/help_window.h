#pragma once
// The user guide shipped with the program (resources/help/help.html), shown in a window
// of its own when no help address is configured, so that help works without a network.
// Links to web pages in it open in the browser. A window owned by a modal dialog can be
// used while that dialog runs. Window thread only.
#include <QDialog>
#include <QUrl>
#include <string>

class QTextBrowser;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);
    QTextBrowser* page() const { return page_; }

private:
    QTextBrowser* page_;
};

// The guide of an installation (<prefix>/share/zelvo-pictrove/help/help.html, for the
// program in <prefix>/bin), else the copy built into the program (a build tree has no
// data folder). `program_folder` is GBK.
QUrl help_page_address(const std::string& program_folder);

// The guide's section on the item data's format, and how to make such data by hand.
extern const char* const kHelpItemDataSection;
// The guide's section on unpacking the program before starting it.
extern const char* const kHelpUnpackingSection;

// Shows the owner's help window (made on first use, then raised), at `section` (an
// anchor of the guide) when one is given.
HelpWindow* show_help_window(QWidget* owner, const char* section = nullptr);
