#include "platform/linux/x11/X11KeyboardEventSource.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/KeyCombination.h"
#include "platform/linux/x11/X11KeyCodes.h"
#include "platform/linux/x11/X11Keyboard.h"
#include "platform/linux/x11/XConnection.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <map>

namespace vexlin::platform {

X11KeyboardEventSource::X11KeyboardEventSource(
    std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard)
    : connection_(std::move(connection))
    , keyboard_(std::move(keyboard))
{
}

X11KeyboardEventSource::~X11KeyboardEventSource()
{
    releaseEverything();
}

uint16_t X11KeyboardEventSource::comparedState() const
{
    return static_cast<uint16_t>(
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | keyboard_->altMask() | keyboard_->superMask());
}

std::optional<KeyboardEventSourceRefusal> X11KeyboardEventSource::start(Handler handler, std::function<void()> lost)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (started_) {
        return KeyboardEventSourceRefusal::alreadyStarted;
    }
    if (connection_->isLost()) {
        return KeyboardEventSourceRefusal::noSession;
    }
    if (!connection_->xinputVersion()) {
        return KeyboardEventSourceRefusal::noRawKeys;
    }
    observations_.push_back(keyboard_->observeKeys(
        [this](xcb_keycode_t keycode, bool press, bool wasDown) { handleRawKey(keycode, press, wasDown); }));
    if (!keyboard_->tracksKeys()) {
        observations_.clear();
        return KeyboardEventSourceRefusal::noRawKeys;
    }
    observations_.push_back(keyboard_->observeGrabbedPresses(
        [this](const xcb_key_press_event_t& event, bool repeat) { return handleGrabbedPress(event, repeat); }));
    // Alt or a lock may sit on another modifier bit after a keymap change.
    observations_.push_back(keyboard_->observeChanges([this] { applyGrabs(); }));
    observations_.push_back(keyboard_->observeGroupChanges([this] {
        // The key that switched the layout types nothing and may be a
        // modifier by its first keysym (Shift with Alt), but it is a key all
        // the same: it ends a gesture of the modifier.
        KeyboardEvent seen{KeyboardEvent::Kind::keyDown, KeyPosition::other, false, heldModifiers()};
        seen.observedOnly = true;
        deliver(seen);
    }));
    observations_.push_back(keyboard_->observeGrabbedPressesDecided([this] {
        // With the keyboard still frozen for the press: what the press
        // changed, and the keys taken whole until now, are in force before
        // any later key.
        if (std::exchange(grabsPending_, false) || !lingering_.empty()) {
            applyGrabs();
        }
    }));
    observations_.push_back(connection_->observeConnectionLoss([this] {
        // Nothing can be swallowed or seen any more, and the server's grabs
        // went with it.
        grabs_.clear();
        overridden_.clear();
        lingering_.clear();
        unconfirmed_.clear();
        handler_ = nullptr;
        if (const std::function<void()> tell = std::exchange(lost_, nullptr)) {
            tell();
        }
    }));
    handler_ = std::move(handler);
    lost_ = std::move(lost);
    started_ = true;
    return std::nullopt;
}

void X11KeyboardEventSource::stop()
{
    if (started_) {
        releaseEverything();
    }
}

void X11KeyboardEventSource::releaseEverything()
{
    std::vector<xcb_keycode_t> released;
    if (!connection_->isLost()) {
        for (const Grab& held : grabs_) {
            xcb_ungrab_key(connection_->connection(), held.keycode, connection_->rootWindow(), held.modifiers);
            if (held.modifiers == kAnyModifier) {
                released.push_back(held.keycode);
            }
        }
        // Answers still to come are nobody's now.
        for (const Unconfirmed& asked : unconfirmed_) {
            xcb_discard_reply(connection_->connection(), asked.cookie.sequence);
        }
    }
    unconfirmed_.clear();
    overridden_.clear();
    lingering_.clear();
    alive_ = std::make_shared<bool>(true);
    // Ends the raw key selection (the connection keeps other selections).
    observations_.clear();
    if (started_ && !connection_->isLost()) {
        // A round trip, so that every ungrab has taken effect when this returns.
        free(xcb_get_input_focus_reply(
            connection_->connection(), xcb_get_input_focus(connection_->connection()), nullptr));
    }
    if (probeWindow_ != XCB_WINDOW_NONE && !connection_->isLost()) {
        xcb_destroy_window(connection_->connection(), probeWindow_);
        connection_->flush();
    }
    probeWindow_ = XCB_WINDOW_NONE;
    grabs_.clear();
    wanted_.clear();
    refused_.clear();
    anyModifierRefused_.clear();
    anyModifierGranted_.clear();
    fallbackPending_ = false;
    retry_.reset();
    intercepted_.clear();
    grabsPending_ = false;
    modifiersDown_.clear();
    keysDown_.clear();
    handler_ = nullptr;
    lost_ = nullptr;
    started_ = false;
    // The hot keys on the keys let go of are grabbed again by their owner.
    if (reservedKeysReleased_ && !released.empty() && !connection_->isLost()) {
        reservedKeysReleased_(released);
    }
}

std::vector<uint16_t> X11KeyboardEventSource::modifierCombinations() const
{
    const uint16_t modifiers[]
        = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_CONTROL, keyboard_->altMask(), keyboard_->superMask()};
    std::vector<uint16_t> states;
    for (uint32_t subset = 0; subset < 16; ++subset) {
        uint16_t state = 0;
        for (int index = 0; index < 4; ++index) {
            if (subset & (1u << index)) {
                state |= modifiers[index];
            }
        }
        states.push_back(state);
    }
    return states;
}

bool X11KeyboardEventSource::waitsForAFrozenKeyboard(xcb_keycode_t keycode) const
{
    if (std::ranges::any_of(wanted_, [&](const auto& entry) {
            return entry.first.keycode == keycode && entry.first.modifiers != kAnyModifier;
        })) {
        return true;
    }
    if (!reserved_) {
        return false;
    }
    const std::vector<uint16_t> states = modifierCombinations();
    const auto reserved = [&](uint16_t state) { return reserved_(keycode, state); };
    // A key the hot keys take whole (a digit they consumed, held down) is
    // let go of at once: they grab its combinations one by one right after,
    // and letting go of those at its release would leave holes in a grab of
    // it with any modifiers. The keyboard is Vexlin's while the key is held.
    return std::ranges::any_of(states, reserved) && !std::ranges::all_of(states, reserved);
}

std::vector<X11KeyboardEventSource::Grab> X11KeyboardEventSource::grabsFor(const InterceptedKey& key) const
{
    const std::optional<uint8_t> keycode = positionalKeyCode(key.key);
    if (!keycode) {
        return {};
    }
    const std::vector<uint16_t> states
        = key.anyModifiers ? modifierCombinations() : std::vector<uint16_t>{keyboard_->state(key.modifiers)};
    if (key.anyModifiers && !anyModifierRefused_.contains(*keycode)) {
        // One grab, unless the hot keys hold the whole key (a digit they
        // consumed, until its release).
        const bool wholeKeyReserved
            = reserved_ && std::ranges::all_of(states, [&](uint16_t state) { return reserved_(*keycode, state); });
        if (wholeKeyReserved) {
            return {};
        }
        return {Grab{*keycode, kAnyModifier}};
    }
    const uint16_t lockMask = keyboard_->lockMask();
    std::vector<Grab> grabs;
    for (const uint16_t state : states) {
        if (reserved_ && reserved_(*keycode, state)) {
            continue;
        }
        for (uint16_t locks = 0; locks <= lockMask; ++locks) {
            if ((locks & ~lockMask) == 0) {
                grabs.push_back(Grab{*keycode, static_cast<uint16_t>(state | locks)});
            }
        }
    }
    return grabs;
}

void X11KeyboardEventSource::setInterceptedKeys(const std::vector<InterceptedKey>& keys)
{
    if (!started_ || connection_->isLost()) {
        return;
    }
    intercepted_ = keys;
    if (keyboard_->isDecidingGrabbedPress()) {
        // The keyboard waits for the press's answer: the grabs follow once
        // it has it.
        grabsPending_ = true;
        return;
    }
    applyGrabs();
}

void X11KeyboardEventSource::reservedCombinationsChanged()
{
    if (!started_ || connection_->isLost()) {
        return;
    }
    if (keyboard_->isDecidingGrabbedPress()) {
        grabsPending_ = true;
        return;
    }
    applyGrabs();
}

bool X11KeyboardEventSource::keyboardHeldElsewhere()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!started_ || connection_->isLost() || keyboard_->isDecidingGrabbedPress()) {
        // Deciding a press, the keyboard is frozen by Vexlin's own grab.
        return false;
    }
    xcb_connection_t* connection = connection_->connection();
    if (probeWindow_ == XCB_WINDOW_NONE) {
        // Never mapped: the server answers a grab on a window that is not
        // viewable without grabbing anything, and it looks for another
        // client's grab first. So the question takes nothing from the
        // keyboard: no key goes astray while it is asked, and the focused
        // window sees no focus leave and come back.
        probeWindow_ = xcb_generate_id(connection);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(connection, 0, probeWindow_, connection_->rootWindow(), -1, -1, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    }
    const XOwned<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(connection,
        xcb_grab_keyboard(connection, 0, probeWindow_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!reply) {
        return false;
    }
    switch (reply->status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_FROZEN:
        return true;
    case XCB_GRAB_STATUS_SUCCESS:
        // Only if the window was ever mapped by someone else: let go.
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        connection_->flush();
        return false;
    default:
        return false;
    }
}

void X11KeyboardEventSource::applyGrabs()
{
    if (!started_ || connection_->isLost()) {
        return;
    }
    grabsPending_ = false;
    // The grabs whose loss to another program changes what a shortcut does
    // are told: every shortcut's, and a HUD key's alone or with the
    // activation modifier (the HUD takes the rest only so that they never
    // type).
    wanted_.clear();
    for (const InterceptedKey& key : intercepted_) {
        const uint16_t used = keyboard_->state(key.modifiers);
        for (const Grab& grab : grabsFor(key)) {
            GrabUse& use = wanted_[grab];
            use.hudKey = use.hudKey || key.anyModifiers;
            const uint16_t modifiers = static_cast<uint16_t>(grab.modifiers & ~keyboard_->lockMask());
            if (!key.anyModifiers || modifiers == 0 || modifiers == used) {
                use.told = true;
            }
        }
    }
    // A key taken with any modifiers needs no grab of a single combination.
    std::erase_if(wanted_, [&](const auto& entry) {
        return entry.first.modifiers != kAnyModifier && wanted_.contains(Grab{entry.first.keycode, kAnyModifier});
    });
    xcb_connection_t* connection = connection_->connection();
    // A key taken with any modifiers that is no longer wanted goes first:
    // its release takes every grab of this connection on the key, the new
    // ones too if they came before. Where other grabs of the connection on
    // the key are to stay (the tap's own combinations, the hot keys'), they
    // are asked for right after it, and that only while the keyboard is
    // frozen for Vexlin (a press being decided), so that the server handles
    // no key between the two. Otherwise the key stays taken whole until the
    // next grabbed press: a press of it meanwhile comes to Vexlin and goes
    // on as if the key were not taken.
    const bool frozen = keyboard_->isDecidingGrabbedPress();
    lingering_.clear();
    std::vector<xcb_keycode_t> released;
    for (auto held = grabs_.begin(); held != grabs_.end();) {
        if (held->modifiers != kAnyModifier || wanted_.contains(*held)) {
            ++held;
        } else if (!frozen && waitsForAFrozenKeyboard(held->keycode)) {
            lingering_.insert(held->keycode);
            ++held;
        } else {
            released.push_back(held->keycode);
            held = grabs_.erase(held);
        }
    }
    for (const xcb_keycode_t keycode : released) {
        releaseAnyModifierGrab(keycode);
    }
    // The new grabs first, then the old ones go: a key that moves (another
    // layout) is never typed through to the focused client meanwhile. Nothing
    // waits for the server here (the HUD's keys are asked for on the way to
    // its first frame): a grab counts as held from now on, and its answer is
    // read once the server has answered the request sent after them all.
    bool requested = false;
    bool anyModifierUnknown = false;
    for (const auto& [grab, use] : wanted_) {
        if (lingering_.contains(grab.keycode)) {
            // Still taken whole: asked for as the key is let go.
            continue;
        }
        if (grabs_.insert(grab).second) {
            anyModifierUnknown
                = anyModifierUnknown || (grab.modifiers == kAnyModifier && !anyModifierGranted_.contains(grab.keycode));
            unconfirmed_.push_back({grab,
                xcb_grab_key_checked(connection, 1, connection_->rootWindow(), grab.modifiers, grab.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)});
            requested = true;
        }
    }
    for (auto held = grabs_.begin(); held != grabs_.end();) {
        if (wanted_.contains(*held) || (held->modifiers == kAnyModifier && lingering_.contains(held->keycode))) {
            ++held;
            continue;
        }
        if (grabs_.contains(Grab{held->keycode, kAnyModifier})) {
            // Overridden by the key's grab with any modifiers: an ungrab of
            // the combination would leave a hole in that one.
            overridden_.insert(*held);
        } else {
            xcb_ungrab_key(connection, held->keycode, connection_->rootWindow(), held->modifiers);
        }
        held = grabs_.erase(held);
    }
    unsigned int sequence = 0;
    if (requested) {
        sequence = xcb_get_input_focus(connection).sequence;
        connection_->whenReplied(sequence, [this, alive = std::weak_ptr<bool>(alive_), sequence](XOwned<void>) {
            if (alive.lock()) {
                confirmGrabs(sequence);
                applyFallbackGrabs();
            }
        });
    }
    // The hot keys on the keys let go of are asked for again in the same
    // write, after the release that took them.
    if (reservedKeysReleased_ && !released.empty()) {
        reservedKeysReleased_(released);
    }
    connection_->flush();
    if (!requested) {
        // What was refused and is no longer wanted is asked for no more.
        std::set<Grab> refused;
        std::ranges::copy_if(
            refused_, std::inserter(refused, refused.end()), [&](const Grab& grab) { return wanted_.contains(grab); });
        if (refused != refused_ || refused.empty()) {
            scheduleRetry(std::move(refused));
        }
    }
    if (anyModifierUnknown) {
        // The server grants a key with any modifiers whole or not at all, and
        // a refusal read later would leave the key to the focused client
        // until its combinations are grabbed one by one: a key pressed at
        // once would type there. So the first time a key is taken that way,
        // the answer is waited for (one round trip), and a refused key is
        // taken combination by combination before anything else happens.
        // Once granted, a key is taken without waiting.
        const size_t refusedBefore = anyModifierRefused_.size();
        connection_->awaitReply(sequence);
        if (anyModifierRefused_.size() != refusedBefore && !connection_->isLost()) {
            // The combinations asked for instead are in force too before
            // this returns (their answers are read as usual).
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }
}

void X11KeyboardEventSource::releaseAnyModifierGrab(xcb_keycode_t keycode)
{
    xcb_ungrab_key(connection_->connection(), keycode, connection_->rootWindow(), kAnyModifier);
    std::erase_if(overridden_, [&](const Grab& grab) { return grab.keycode == keycode; });
}

void X11KeyboardEventSource::applyFallbackGrabs()
{
    if (!std::exchange(fallbackPending_, false)) {
        return;
    }
    if (keyboard_->isDecidingGrabbedPress()) {
        grabsPending_ = true;
        return;
    }
    applyGrabs();
}

void X11KeyboardEventSource::confirmGrabs(unsigned int sequence)
{
    if (!started_ || connection_->isLost()) {
        return;
    }
    if (unconfirmed_.empty() || static_cast<int32_t>(unconfirmed_.front().cookie.sequence - sequence) >= 0) {
        // Read already, as a key was pressed.
        return;
    }
    std::set<Grab> refused = refused_;
    while (!unconfirmed_.empty() && static_cast<int32_t>(unconfirmed_.front().cookie.sequence - sequence) < 0) {
        const Unconfirmed answered = unconfirmed_.front();
        unconfirmed_.pop_front();
        // The server has answered a later request: no round trip (unless a
        // key pressed meanwhile asks for the answers before it is in).
        const std::optional<XError> error = connection_->check(answered.cookie);
        if (connection_->isLost()) {
            return;
        }
        // Asked for again since (let go, then wanted once more): the later
        // answer decides.
        const bool askedAgain
            = std::ranges::any_of(unconfirmed_, [&](const Unconfirmed& later) { return later.grab == answered.grab; });
        if (error) {
            // Not on the server, wherever it was counted.
            overridden_.erase(answered.grab);
        }
        if (error && answered.grab.modifiers == kAnyModifier) {
            // Another program holds one of the key's combinations: from now
            // on the key is taken combination by combination, and the rest
            // of them are the tap's.
            anyModifierRefused_.insert(answered.grab.keycode);
            if (!askedAgain && grabs_.erase(answered.grab) > 0) {
                // The grabs it overrode are in force again.
                for (auto held = overridden_.begin(); held != overridden_.end();) {
                    if (held->keycode == answered.grab.keycode) {
                        grabs_.insert(*held);
                        held = overridden_.erase(held);
                    } else {
                        ++held;
                    }
                }
                fallbackPending_ = true;
            }
            continue;
        }
        if (!error && answered.grab.modifiers == kAnyModifier) {
            anyModifierGranted_.insert(answered.grab.keycode);
        }
        const auto use = wanted_.find(answered.grab);
        if (askedAgain || use == wanted_.end()) {
            continue;
        }
        if (error) {
            // Another program holds the combination: it cannot be swallowed,
            // reaches that program alone and is no shortcut of Vexlin's.
            // Only what changes a shortcut is said, and asked again later.
            grabs_.erase(answered.grab);
            if (use->second.told) {
                logHeldElsewhere(answered.grab, use->second.hudKey);
                refused.insert(answered.grab);
            }
        } else {
            refused.erase(answered.grab);
            if (refused_.contains(answered.grab)) {
                logFreeAgain(answered.grab);
            }
        }
    }
    // Left out: what is no longer wanted, and what is held after all.
    std::erase_if(refused, [&](const Grab& grab) {
        const bool answerToCome
            = std::ranges::any_of(unconfirmed_, [&](const Unconfirmed& later) { return later.grab == grab; });
        return !wanted_.contains(grab) || (grabs_.contains(grab) && !answerToCome);
    });
    scheduleRetry(std::move(refused));
}

void X11KeyboardEventSource::scheduleRetry(std::set<Grab> refused)
{
    const bool unchanged = refused == refused_;
    refused_ = std::move(refused);
    // A program that quits, or lets go of its binding, frees the combination
    // without telling anyone: asked again now and then, while any is refused.
    if (refused_.empty()) {
        // Stopped, not destroyed: this may run from its own timeout.
        if (retry_) {
            retry_->stop();
        }
        return;
    }
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setInterval(kRetryInterval);
        QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] {
            if (!keyboard_->isDecidingGrabbedPress()) {
                applyGrabs();
            }
        });
    }
    // Gentler the longer nothing changes: a binding the window manager keeps
    // for good costs one look a minute.
    const std::chrono::milliseconds interval = unchanged && retry_->isActive()
        ? std::min(std::chrono::milliseconds(retry_->interval()) * 2, kLongestRetryInterval)
        : kRetryInterval;
    retry_->setInterval(interval);
    if (!retry_->isActive()) {
        retry_->start();
    }
}

void X11KeyboardEventSource::logFreeAgain(const Grab& grab)
{
    const uint16_t modifiers = static_cast<uint16_t>(grab.modifiers & ~keyboard_->lockMask());
    if (!heldElsewhereLogged_.erase({grab.keycode, modifiers})) {
        return;
    }
    const QString combination = keyCombinationText(keyboard_->modifiers(modifiers), keyboard_->keyName(grab.keycode));
    qCInfo(lcEventTap, "%s is no longer held by another program: Vexlin uses it again.", qUtf8Printable(combination));
}

void X11KeyboardEventSource::logHeldElsewhere(const Grab& grab, bool hudKey)
{
    // Once per combination, whatever lock it was tried with.
    // By key, not by the name it has in the current group: the same key
    // under another layout is no new combination.
    const uint16_t modifiers = static_cast<uint16_t>(grab.modifiers & ~keyboard_->lockMask());
    if (!heldElsewhereLogged_.insert({grab.keycode, modifiers}).second) {
        return;
    }
    const QString combination = keyCombinationText(keyboard_->modifiers(modifiers), keyboard_->keyName(grab.keycode));
    if (hudKey) {
        qCWarning(lcEventTap, "%s is held by another program (often the window manager): the HUD cannot use it.",
            qUtf8Printable(combination));
    } else {
        qCWarning(lcEventTap,
            "%s is held by another program (often the window manager): it stays that program's shortcut.",
            qUtf8Printable(combination));
    }
}

bool X11KeyboardEventSource::unanswered(xcb_keycode_t keycode) const
{
    return std::ranges::any_of(unconfirmed_, [&](const Unconfirmed& asked) { return asked.grab.keycode == keycode; });
}

bool X11KeyboardEventSource::intercepts(xcb_keycode_t keycode, uint16_t state) const
{
    const uint16_t known = comparedState() | keyboard_->lockMask();
    if (grabs_.contains(Grab{keycode, kAnyModifier})) {
        // Presses with modifiers the tap does not know (AltGr, say), and
        // the hot keys' combinations, go on as if the key were not taken.
        if ((state & 0xFF & ~known) != 0) {
            return false;
        }
        return !reserved_ || !reserved_(keycode, static_cast<uint16_t>(state & comparedState()));
    }
    return grabs_.contains(Grab{keycode, static_cast<uint16_t>(state & known)});
}

KeyboardEventDisposition X11KeyboardEventSource::deliver(const KeyboardEvent& event)
{
    if (!handler_) {
        return KeyboardEventDisposition::forward;
    }
    // The handler may stop the tap, which drops handler_: run a copy.
    const Handler handler = handler_;
    const X11Keyboard::HandlingEvent handling(*keyboard_);
    return handler(event);
}

bool X11KeyboardEventSource::otherKeysHeld()
{
    if (keysDown_.empty() || connection_->isLost()) {
        return false;
    }
    // Asked of the server, and only when the events say a key is down: a
    // release missed would otherwise end every gesture for good.
    xcb_connection_t* connection = connection_->connection();
    const XOwned<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap) {
        return false;
    }
    std::erase_if(
        keysDown_, [&](xcb_keycode_t keycode) { return ((keymap->keys[keycode / 8] >> (keycode % 8)) & 1) == 0; });
    return !keysDown_.empty();
}

ModifierSet X11KeyboardEventSource::heldModifiers() const
{
    ModifierSet held;
    for (const xcb_keycode_t down : modifiersDown_) {
        if (const std::optional<KeyPosition> key = keyboard_->keyPosition(down)) {
            if (const std::optional<Modifier> modifier = X11Keyboard::modifierOf(*key)) {
                held |= *modifier;
            }
        }
    }
    return held;
}

void X11KeyboardEventSource::handleRawKey(xcb_keycode_t keycode, bool press, bool wasDown)
{
    const ModifierSet heldBefore = heldModifiers();
    const std::optional<KeyPosition> key = keyboard_->keyPosition(keycode);
    if (key && X11Keyboard::modifierOf(*key)) {
        if (press) {
            modifiersDown_.insert(keycode);
        } else {
            modifiersDown_.erase(keycode);
        }
        KeyboardEvent changed{KeyboardEvent::Kind::modifierChanged, *key, false, heldModifiers()};
        changed.otherKeysHeld = otherKeysHeld();
        deliver(changed);
        return;
    }
    if (!key && keyboard_->isOtherModifier(keycode)) {
        // Num Lock, Meta and the like: neither a key of their own nor the
        // end of a gesture.
        return;
    }
    // An arrow, a function key, AltGr: a key all the same.
    const KeyPosition position = key.value_or(KeyPosition::other);
    if (press) {
        keysDown_.insert(keycode);
    } else {
        keysDown_.erase(keycode);
    }
    if (!press) {
        deliver({KeyboardEvent::Kind::keyUp, position, false, heldBefore});
        return;
    }
    // A grabbed press reaches the tap as a core event, where it can still
    // be swallowed. A grab whose answer is still to come may be another
    // program's: the answers are read now (a round trip at most, and only
    // for a key pressed as its grab is asked for), so that a press that went
    // on elsewhere still ends a gesture.
    const uint16_t state = keyboard_->state(heldBefore);
    if (intercepts(keycode, state) && unanswered(keycode)) {
        confirmGrabs(unconfirmed_.back().cookie.sequence + 1);
    }
    const bool grabbed = intercepts(keycode, state);
    // A key refused with any modifiers is taken by combination from now on;
    // this press went on all the same.
    applyFallbackGrabs();
    if (grabbed) {
        return;
    }
    // Every other press has gone on already, to the focused application, to
    // the program that holds it or to the hot keys: it still ends a tap of
    // the modifier (Alt+1 then Alt+2 is no double-tap, nor is Alt+Left
    // twice), and it is nobody's shortcut here.
    KeyboardEvent seen{KeyboardEvent::Kind::keyDown, position, wasDown, heldBefore};
    seen.observedOnly = true;
    deliver(seen);
}

std::optional<bool> X11KeyboardEventSource::handleGrabbedPress(const xcb_key_press_event_t& event, bool repeat)
{
    if (!intercepts(event.detail, event.state)) {
        return std::nullopt;
    }
    const std::optional<KeyPosition> key = keyboard_->keyPosition(event.detail);
    if (!key) {
        return false;
    }
    return deliver({KeyboardEvent::Kind::keyDown, *key, repeat, keyboard_->modifiers(event.state)})
        == KeyboardEventDisposition::consume;
}

} // namespace vexlin::platform
