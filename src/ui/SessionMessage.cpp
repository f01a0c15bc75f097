#include "ui/SessionMessage.h"

#include <cstddef>
#include <cstring>
#include <vector>

// The session libraries' headers define macros (Bool, Status, True) that clash with Qt's, so
// they stay in this file of their own, which includes nothing of Qt.
#include <X11/ICE/ICElib.h>
// ICEconn.h, the connection as protocol libraries see it, needs ICElib.h first.
#include <X11/ICE/ICEconn.h>
#include <X11/SM/SM.h>
#include <X11/SM/SMproto.h>

namespace ordelo {
namespace {

void collectConnection(IceConn connection, IcePointer found, Bool opening, IcePointer * /*unused*/)
{
    if (opening) {
        static_cast<std::vector<IceConn> *>(found)->push_back(connection);
    }
}

// The program's open ICE connections: a watch added late is told of each one at once.
std::vector<IceConn> openConnections()
{
    std::vector<IceConn> found;
    if (IceAddConnectionWatch(collectConnection, &found)) {
        IceRemoveConnectionWatch(collectConnection, &found);
    }
    return found;
}

// The session protocol's message read last on the connection, its header and fixed part, as
// libICE keeps it in the input buffer for the handler; null for another protocol's.
const unsigned char *lastXsmpMessage(IceConn connection, std::ptrdiff_t size)
{
    if (connection->inbuf == nullptr || connection->inbufptr - connection->inbuf < size) {
        return nullptr;
    }
    const auto *message = reinterpret_cast<const unsigned char *>(connection->inbuf);
    // The peer numbers the protocols of the connection its own way; the table maps them back.
    const int first = static_cast<unsigned char>(connection->his_min_opcode);
    const int last = static_cast<unsigned char>(connection->his_max_opcode);
    if (message[0] < first || message[0] > last) {
        return nullptr;
    }
    const _IceProcessMsgInfo &info = connection->process_msg_info[message[0] - first];
    if (!info.in_use || info.protocol == nullptr || info.protocol->protocol_name == nullptr ||
        std::strcmp(info.protocol->protocol_name, "XSMP") != 0) {
        return nullptr;
    }
    return message;
}

SessionMessage messageOn(IceConn connection)
{
    if (const unsigned char *message = lastXsmpMessage(connection, sz_smSaveYourselfMsg)) {
        if (message[1] == SM_SaveYourself) {
            const auto *save = reinterpret_cast<const smSaveYourselfMsg *>(message);
            return save->shutdown ? SessionMessage::LogOffSave : SessionMessage::CheckpointSave;
        }
    }
    if (const unsigned char *message = lastXsmpMessage(connection, sz_smDieMsg)) {
        if (message[1] == SM_Die) {
            return SessionMessage::Die;
        }
    }
    return SessionMessage::Other;
}

} // namespace

SessionMessage currentSessionMessage()
{
    for (IceConn connection : openConnections()) {
        const SessionMessage message = messageOn(connection);
        if (message != SessionMessage::Other) {
            return message;
        }
    }
    return SessionMessage::Other;
}

} // namespace ordelo
