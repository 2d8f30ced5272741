# The classic meeting module: its client of the application server, the meeting detail panel
# opened from meeting links and messages, the classic booking form with its room chooser and
# day timeline, and the classic meeting lists.
set(APP_MEETINGS_SOURCES
  meetings/MCCreateMeetingWC.cpp
  meetings/MCCreateMeetingWC.h
  meetings/MCMeetingDetailVC.cpp
  meetings/MCMeetingDetailVC.h
  meetings/MCMeetingListVC.cpp
  meetings/MCMeetingListVC.h
  meetings/MCMeetingMemberGrid.cpp
  meetings/MCMeetingMemberGrid.h
  meetings/MCMeetingSelectWC.cpp
  meetings/MCMeetingSelectWC.h
  meetings/MCMeetingTimeDisplayView.cpp
  meetings/MCMeetingTimeDisplayView.h
  meetings/MeetingBiz.cpp
  meetings/MeetingBiz.h
  meetings/MeetingWindow.cpp
  meetings/MeetingWindow.h
  meetings/MeetingsArea.cpp
  meetings/MeetingsArea.h
)
set(APP_MEETINGS_IMAGES
  meetings/resources/images/choose_normal.svg
  meetings/resources/images/choose_pressed.svg
)
