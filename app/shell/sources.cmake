# Application shell: session and settings, the HTTP client and its operations, cache files,
# text helpers.
set(APP_SHELL_SOURCES
  shell/CacheMgr.cpp
  shell/CachedImageLoader.cpp
  shell/DeviceInfo.cpp
  shell/HelperClient.cpp
  shell/HelperClientOperations.cpp
  shell/MCGlobal.cpp
  shell/UICommon.cpp
  shell/UserConfig.cpp
  shell/ZipData.cpp
)
