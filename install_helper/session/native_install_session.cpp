#include "install_helper/session/native_install_session.h"

#include <limits>

namespace palisor::runtime::internal {

using State = NativeInstallSessionState;

NativeInstallOneShotSession::NativeInstallOneShotSession(NativeInstallRequestAuthorizerV1& authorizer,
    ReadyTokenGenerator generateReadyToken, TextDigest sha256Hex, MillisecondClock clock,
    std::int64_t reservationLifetimeMilliseconds)
    : m_authorizer(authorizer),
      m_generateReadyToken(std::move(generateReadyToken)),
      m_sha256Hex(std::move(sha256Hex)),
      m_clock(std::move(clock)),
      m_lifetime(reservationLifetimeMilliseconds)
{
    if (!m_generateReadyToken || !m_sha256Hex || !m_clock || m_lifetime < 1)
        throw NativeInstallSessionError("invalid one-shot session dependencies");
}

NativeInstallOneShotSession::~NativeInstallOneShotSession()
{
    if ((m_state == State::Reserved || m_state == State::CommitAccepted) && m_transaction) {
        try {
            m_transaction->Cancel();
            m_state = State::RolledBack;
        } catch (...) {
            m_state = State::Failed;
        }
    }
}

NativeInstallReadyV1 NativeInstallOneShotSession::Reserve(std::string_view requestText)
{
    if (m_state != State::Idle)
        throw NativeInstallSessionError("invalid one-shot session state");
    m_state = State::Reserving;
    bool prepared = false;
    try {
        const NativeInstallRequestV1 request = ParseInstallRequest(requestText);
        m_transaction = m_authorizer.Authorize(request);
        if (!m_transaction || m_transaction->TransactionId() != request.transactionId)
            throw NativeInstallSessionError("authorized transaction binding mismatch");
        const std::string journal = m_transaction->Prepare();
        prepared = true;
        NativeInstallReadyV1 reservation;
        reservation.protocolVersion = 1;
        reservation.transactionId = request.transactionId;
        reservation.journalSha256 = m_sha256Hex(journal);
        const std::int64_t now = m_clock();
        if (now < 0 || now > std::numeric_limits<std::int64_t>::max() - m_lifetime)
            throw NativeInstallSessionError("reservation expiry overflow");
        reservation.readyToken = m_generateReadyToken();
        reservation.helperEndpointIdentitySha256 = m_authorizer.HelperEndpointIdentity();
        reservation.expiresAtUnixMilliseconds = now + m_lifetime;
        WriteNativeInstallReady(reservation);  // validates; the text is not needed
        m_reservation = reservation;
        m_state = State::Reserved;
        return m_reservation;
    } catch (...) {
        if (!prepared) {
            m_state = m_transaction ? State::Failed : State::RolledBack;
        } else {
            try {
                m_transaction->Cancel();
                m_state = State::RolledBack;
            } catch (...) {
                m_state = State::Failed;
            }
        }
        throw;
    }
}

void NativeInstallOneShotSession::checkBinding(std::string_view commandText, std::string_view operation) const
{
    const NativeInstallCommandV1 command = ParseNativeInstallCommand(commandText);
    if (command.operation != operation || command.protocolVersion != m_reservation.protocolVersion ||
        command.transactionId != m_reservation.transactionId || command.readyToken != m_reservation.readyToken ||
        command.journalSha256 != m_reservation.journalSha256 ||
        command.helperEndpointIdentitySha256 != m_reservation.helperEndpointIdentitySha256)
        throw NativeInstallSessionError("reservation binding mismatch");
}

NativeInstallReadyV1 NativeInstallOneShotSession::AcceptCommit(std::string_view commandText)
{
    if (m_state != State::Reserved)
        throw NativeInstallSessionError("invalid one-shot session state");
    checkBinding(commandText, "commitAfterExit");
    // The very millisecond of the expiry still counts.
    if (m_reservation.expiresAtUnixMilliseconds < m_clock()) {
        RollBack(State::Reserved);
        throw NativeInstallSessionError("reservation expired before commit");
    }
    m_transaction->AcceptCommit();
    m_state = State::CommitAccepted;
    return m_reservation;
}

InstallTransactionResult NativeInstallOneShotSession::CancelReservation(std::string_view commandText)
{
    if (m_state != State::Reserved)
        throw NativeInstallSessionError("invalid one-shot session state");
    checkBinding(commandText, "cancelReservation");
    return RollBack(State::Reserved);
}

InstallTransactionResult NativeInstallOneShotSession::RollBack(State expected)
{
    if (m_state != expected)
        throw NativeInstallSessionError("invalid one-shot session state");
    m_state = State::RollingBack;
    try {
        if (m_transaction)
            m_transaction->Cancel();
    } catch (...) {
        m_state = State::Failed;
        throw;
    }
    m_state = State::RolledBack;
    return {1, m_reservation.transactionId, "rolledBack", "oldTarget", m_reservation.journalSha256};
}

InstallTransactionResult NativeInstallOneShotSession::CommitAfterExit()
{
    if (m_state != State::CommitAccepted)
        throw NativeInstallSessionError("invalid one-shot session state");
    m_state = State::Committing;
    try {
        m_transaction->CommitAndRelaunch();
    } catch (...) {
        m_state = State::Failed;
        throw;
    }
    m_state = State::Completed;
    return {1, m_reservation.transactionId, "completed", "newTarget", m_reservation.journalSha256};
}

void RunOneShotSession(NativeInstallOneShotSession& session, NativeInstallCallerExitMonitorFactoryV1& monitors,
    NativeInstallWireChannelV1& channel, std::string_view requestText)
{
    const NativeInstallRequestV1 request = ParseInstallRequest(requestText);
    const std::unique_ptr<NativeInstallCallerExitMonitorV1> monitor = monitors.Create(request.caller);
    if (!monitor)
        throw NativeInstallSessionError("caller exit monitor is unavailable");
    const NativeInstallReadyV1 reservation = session.Reserve(requestText);
    int phase = 1;
    try {
        channel.Write(WriteNativeInstallReady(reservation));
        const std::string frame = channel.Read(reservation.expiresAtUnixMilliseconds);
        const NativeInstallCommandV1 command = ParseNativeInstallCommand(frame);
        if (command.operation == "commitAfterExit") {
            const NativeInstallReadyV1 acknowledged = session.AcceptCommit(frame);
            phase = 2;
            channel.Write(WriteNativeInstallReady(acknowledged));
            monitor->WaitForExit(reservation.expiresAtUnixMilliseconds);
            phase = 3;
            session.CommitAfterExit();
            phase = 4;
        } else if (command.operation == "cancelReservation") {
            const InstallTransactionResult result = session.CancelReservation(frame);
            phase = 4;
            channel.Write(WriteInstallTransactionResult(result));
        } else {
            throw NativeInstallWireError("unsupportedOperation");
        }
    } catch (...) {
        // Only a reservation still held is rolled back; an expired commit or a failed cancel has
        // already settled the state, and the state test then fails quietly here.
        const State expected = phase == 1 ? State::Reserved : State::CommitAccepted;
        if ((phase == 1 || phase == 2) && session.state() == expected)
            session.RollBack(expected);
        throw;
    }
}

}  // namespace palisor::runtime::internal
