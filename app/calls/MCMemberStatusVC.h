#pragma once

#include "calls/MCMemberListView.h"

#include <CLNContact/ContactTypes.h>

#include <QPointer>

class MCAGVideoMakingCallVC;

// The member list of a voice or video meeting: the current session's participants with their
// state, and per row mute or unmute, hide or show the video tile, remove, or call again. In a
// video meeting it asks the video view which participants have a tile. Main thread only.
class CORVANEL_APP_EXPORT MCMemberStatusVC : public MCMemberListView {
    Q_OBJECT
public:
    enum Action { Mute = 1, Unmute, VideoHide, VideoShow, Remove, Redial };

    // Takes the current session, fills `container` and follows its size.
    static MCMemberStatusVC* addToParentVC(QWidget* container, MCAGVideoMakingCallVC* videoVC = nullptr);

    bool isVideo() const { return m_isVideo; }
    QList<EmployEntityPtr> needHideEmploys() const { return m_needHideEmploys; }
    // Calls the employee (again) into the session.
    void addEmploy(const EmployEntityPtr& employ);
    // The own microphone as the window's mute button left it: the own row shows it (the call
    // server hears nothing of a mute that stays on this side).
    void setOwnMute(bool mute);
    bool ownMute() const { return m_ownMute; }

protected:
    QList<MenuEntry> entriesFor(const CAASCallStatusPtr& status) const override;
    void runAction(int action, const CAASCallStatusPtr& status) override;
    MCMemberRow rowFor(const CAASCallStatusPtr& status) const override;

private:
    MCMemberStatusVC(const CAASTelPtr& tel, MCAGVideoMakingCallVC* videoVC, QWidget* parent);
    ~MCMemberStatusVC() override;

    bool hasVideoTile(const EmployEntityPtr& employ) const;
    bool isHidden(const EmployEntityPtr& employ) const;
    bool isOwnRow(const CAASCallStatusPtr& status) const;
    bool shownMuted(const CAASCallStatusPtr& status) const;
    void muteWithCallStatus(const CAASCallStatusPtr& status, bool mute);
    void removeWithCallStatus(const CAASCallStatusPtr& status);
    // The call server's word about a member acted on: every row of that member now, which an
    // event may have replaced since the action began, shows `state`.
    void setStateOf(const CAASCallStatusPtr& acted, const QString& state);
    void setVideoHidden(const EmployEntityPtr& employ, bool hidden);
    void redial(const CAASCallStatusPtr& status);

    bool m_isVideo = false;
    bool m_ownMute = false;
    QList<EmployEntityPtr> m_needHideEmploys;
    QPointer<MCAGVideoMakingCallVC> m_videoVC;
};
