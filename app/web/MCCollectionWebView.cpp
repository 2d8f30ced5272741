#include "web/MCCollectionWebView.h"

#include "shell/MCWebBrowserPolicy.h"

#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

MCCollectionWebPage::MCCollectionWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

bool MCCollectionWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return MCWebBrowserPolicy::isWebAddress(url);
}

QWebEnginePage* MCCollectionWebPage::createWindow(WebWindowType)
{
    // The target opens in this view; navigation is checked as for any other.
    return this;
}

MCCollectionWebView::MCCollectionWebView(const QUrl& address, QWidget* parent)
    : QWidget(parent)
    , m_profile(new QWebEngineProfile(this)) // no storage name: off the record
    , m_page(new MCCollectionWebPage(m_profile, this))
    , m_view(new QWebEngineView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setPage(m_page);
    layout->addWidget(m_view);
    if (MCWebBrowserPolicy::isWebAddress(address)) {
        m_page->load(address);
    }
}

MCCollectionWebView::~MCCollectionWebView()
{
    // The engine wants the page gone before its profile.
    delete m_view;
    delete m_page;
}
