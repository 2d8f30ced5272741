# Meeting-room booking core: the booking server client and the meeting, room, zone and
# outside-attendee model that both meeting modules share.
set(APP_BOOKING_SOURCES
  booking/AIMAttachment.cpp
  booking/AIMBiz.cpp
  booking/AIMBizMessages.cpp
  booking/AIMBizOperations.cpp
  booking/AIMMeetingMsg.cpp
  booking/AIMRoomDuration.cpp
  booking/BookingHooks.cpp
  booking/BookingTexts.cpp
  booking/ClockTime.cpp
  booking/MCMeetingOutsideMember.cpp
  booking/MeetingAreaEntity.cpp
  booking/MeetingEntity.cpp
  booking/MeetingRoomEntity.cpp
)
