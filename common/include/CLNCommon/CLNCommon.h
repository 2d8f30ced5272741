#pragma once

// Everything of the common library in one include.
#include <CLNCommon/Base64.h>
#include <CLNCommon/Calendar.h>
#include <CLNCommon/CLNAccountBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/CLNRequest.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/DictionaryUtil.h>
#include <CLNCommon/EncryptUtil.h>
#include <CLNCommon/FBEncryptorAES.h>
#include <CLNCommon/HanziUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNCommon/RNTimer.h>
#include <CLNCommon/TimeUtil.h>
