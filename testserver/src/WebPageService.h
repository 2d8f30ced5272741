#pragma once

#include <QString>

namespace corvanel::testserver {

class TestServer;

// vclient/assist/parsePage: the server's page parser. It never fetches anything: it answers
// from a table of pages by exact address text, which tests fill; an address not in the table
// gets result 1 with "网页解析失败". The demo company's home page and release notes are in it.
class WebPageService {
public:
    // A null text leaves its key ("title", "des", "img") out of the reply.
    struct Page {
        QString title;
        QString description;
        QString image;
    };

    static void install(TestServer& server);
    static void setPage(TestServer& server, const QString& url, const Page& page);
    static void removePage(TestServer& server, const QString& url);
};

} // namespace corvanel::testserver
