# Directory: the contact and group picker, the contacts tab, contact search and profiles.
set(APP_DIRECTORY_SOURCES
  directory/MCAvatarCache.cpp
  directory/MCContactCellDelegate.cpp
  directory/MCContactEntListModel.cpp
  directory/MCContactTreeModel.cpp
  directory/MCEntContactHomeVC.cpp
  directory/MCSelectModels.cpp
  directory/MCSelectSelection.cpp
  directory/MCSelectWC.cpp
  # listed so AUTOMOC sees their Q_OBJECT
  directory/MCAvatarCache.h
  directory/MCContactEntListModel.h
  directory/MCContactTreeModel.h
  directory/MCEntContactHomeVC.h
  directory/MCSelectModels.h
  directory/MCSelectSelection.h
  directory/MCSelectWC.h
)
