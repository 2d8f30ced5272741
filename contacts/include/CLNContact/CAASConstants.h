#pragma once

#include "clncontactdevezorur_export.h"

#include <CLNContact/ContactTypes.h>

#include <QString>

// The call-server state words that the message link, the call service and the call windows
// compare with. Some pairs share a word ("IN", "OUT", "MUTE"); compare by value.
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_DISCONNECTED;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_FAILED;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_NO_ANSWER;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_NEW;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_WAITING;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_RINGING;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_ANSWERED;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_CANCEL;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Forwarding;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_QUEUED;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Unkown;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Meeing_IN;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Meeing_OUT;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Meeing_SILENCE;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Meeing_MUTE;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_Meeing_SPEAKING;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_REMOVED;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_END;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_Prepare_In;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_Prepare_Out;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_In;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_Normal;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_In_And_Muted;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_In_And_Unmuted;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_Out;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kCAASCallStatus_3_Reject;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kMINA_KEY_Meeting_Locked;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kMINA_KEY_Meeting_Unlocked;
CLNCONTACTDEVEZORUR_EXPORT extern const QString kMINA_KEY_Meeting_Change_ChairMan;

class CLNCONTACTDEVEZORUR_EXPORT CAASConstants {
public:
    // Whether the user is already in a call meeting (process-wide, starts false).
    static bool alreadyInCallMeeting();
    static void setAlreadyInCallMeeting(bool value);

    // Whether the person's mobile number ends with `number`. A 13-character number that
    // starts with "86" is compared without that country code; an empty number never matches.
    static bool employ(const EmployEntityPtr& employ, const QString& hasTelNumber);

    // The title of an in-app call: the video-meeting title, else the network-call title.
    static QString title4网络电话(bool video);
};
