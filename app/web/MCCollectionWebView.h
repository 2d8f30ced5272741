#pragma once

#include <QWebEnginePage>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

// The page of a collected link or article: it goes only to web addresses, never reads local
// files, and a page asking for a new window opens the target here.
class MCCollectionWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    MCCollectionWebPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// The web view of a collected link, in an off-the-record profile of its own; loads the address
// when it is a web address.
class MCCollectionWebView : public QWidget {
    Q_OBJECT
public:
    MCCollectionWebView(const QUrl& address, QWidget* parent = nullptr);
    ~MCCollectionWebView() override;

    QWebEngineView* view() const { return m_view; }
    MCCollectionWebPage* page() const { return m_page; }

private:
    QWebEngineProfile* m_profile;
    MCCollectionWebPage* m_page;
    QWebEngineView* m_view;
};
