#pragma once

// The application fixture signed in as the demo user, with the demo company's directory
// imported from the local server's archive.

#include "AppFixture.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <testserver/DirectoryArchive.h>

namespace corvanel::test {

class DirectoryFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        logIn();
        CLNCommonConfig::setServerURL(baseUrl());
        CLNContactDBUtil::initDB();
        C2Biz::clearEmployCache();
        ASSERT_TRUE(C2Util::importArchiveData(testserver::buildDirectoryArchive(server.company(), {})));
    }
};

} // namespace corvanel::test
