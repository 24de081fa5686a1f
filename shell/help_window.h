#pragma once
// The user guide shipped with the program (resources/help/help.html), shown in a window
// of its own when no help address is configured, so that help works without a network.
// Links to web pages in it open in the browser. Window thread only.
#include <QDialog>

class QTextBrowser;

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);
    QTextBrowser* page() const { return page_; }

private:
    QTextBrowser* page_;
};

// Shows the owner's help window (made on first use, then raised).
HelpWindow* show_help_window(QWidget* owner);
