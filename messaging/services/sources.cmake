# Group and service messaging: groups, public service accounts and the group lottery.
set(MESSAGING_SERVICES_SOURCES
  services/src/ChatGroupEntity.cpp
  services/src/CLNAnnounceBiz.cpp
  services/src/CLNCMBiz.cpp
  services/src/CLNHistoryMsgBiz.cpp
  services/src/CLNLotteryBiz.cpp
  services/src/MCGroupBiz.cpp
  services/src/PABiz.cpp
  services/src/PAPublicAccount.cpp
  services/src/WebPageUtil.cpp)
