// A small X session manager for tests: it speaks XSMP through libSM's manager side, takes
// commands on standard input ("logoff", "logoff-no-interaction", "checkpoint", "die") and
// reports on standard output, one line each, what its clients answer, so a test can follow a
// save of the session step by step.
#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
    bool saveDone = false;
};

std::vector<Client> g_clients;
std::vector<IceConn> g_connections;
std::vector<SmsConn> g_interactQueue;
// A save is under way: a log-off's (g_shuttingDown) or a checkpoint's.
bool g_saving = false;
bool g_shuttingDown = false;
bool g_interacting = false;
bool g_dieSent = false;

void report(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Client *clientOf(SmsConn sms)
{
    for (Client &client : g_clients) {
        if (client.sms == sms) {
            return &client;
        }
    }
    return nullptr;
}

// One client at a time may talk to the user, in the order they asked; as at a log-off, so
// during a checkpoint.
void grantNextInteraction()
{
    if (g_interacting || g_interactQueue.empty() || !g_saving) {
        return;
    }
    SmsConn next = g_interactQueue.front();
    g_interactQueue.erase(g_interactQueue.begin());
    g_interacting = true;
    report("interact");
    SmsInteract(next);
}

void cancelShutdown()
{
    g_saving = false;
    g_shuttingDown = false;
    g_interactQueue.clear();
    report("shutdown-cancelled");
    for (Client &client : g_clients) {
        SmsShutdownCancelled(client.sms);
    }
}

// Once every client has saved: a log-off ends them, a checkpoint tells them it is complete.
void finishIfAllSaved()
{
    if (!g_saving || g_dieSent) {
        return;
    }
    for (const Client &client : g_clients) {
        if (!client.saveDone) {
            return;
        }
    }
    g_saving = false;
    if (!g_shuttingDown) {
        report("save-complete");
        for (Client &client : g_clients) {
            SmsSaveComplete(client.sms);
        }
        return;
    }
    g_dieSent = true;
    report("die");
    for (Client &client : g_clients) {
        SmsDie(client.sms);
    }
}

Status registerClient(SmsConn sms, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(sms);
    const Status status = SmsRegisterClientReply(sms, id);
    report("registered");
    std::free(id);
    return status;
}

void interactRequest(SmsConn sms, SmPointer, int dialogType)
{
    report(dialogType == SmDialogError ? "interact-request errors" : "interact-request normal");
    g_interactQueue.push_back(sms);
    grantNextInteraction();
}

void interactDone(SmsConn, SmPointer, Bool cancelShutdownAsked)
{
    g_interacting = false;
    report(cancelShutdownAsked ? "interact-done cancel-shutdown=yes"
                               : "interact-done cancel-shutdown=no");
    // Only a log-off can be cancelled; a checkpoint goes on.
    if (cancelShutdownAsked && g_shuttingDown) {
        cancelShutdown();
    } else {
        grantNextInteraction();
    }
}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool)
{
    report("save-yourself-request");
}

void phase2Request(SmsConn sms, SmPointer)
{
    SmsSaveYourselfPhase2(sms);
}

void saveYourselfDone(SmsConn sms, SmPointer, Bool success)
{
    report(success ? "save-yourself-done success=yes" : "save-yourself-done success=no");
    if (Client *client = clientOf(sms)) {
        client->saveDone = true;
    }
    finishIfAllSaved();
}

void closeConnection(SmsConn sms, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    report("connection-closed");
    for (auto it = g_clients.begin(); it != g_clients.end(); ++it) {
        if (it->sms == sms) {
            IceConn ice = it->ice;
            g_clients.erase(it);
            SmsCleanUp(sms);
            IceSetShutdownNegotiation(ice, False);
            IceCloseConnection(ice);
            std::erase(g_connections, ice);
            break;
        }
    }
    if (g_dieSent && g_clients.empty()) {
        std::exit(0);
    }
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i) {
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i) {
        std::free(names[i]);
    }
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer)
{
    SmsReturnProperties(sms, 0, nullptr);
}

Status newClient(SmsConn sms, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    g_clients.push_back(Client{sms, SmsGetIceConnection(sms)});
    *mask = 0;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// A client that went away without saying so.
void connectionLost(IceConn ice)
{
    report("connection-lost");
    std::erase_if(g_clients, [ice](const Client &client) { return client.ice == ice; });
    std::erase(g_connections, ice);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    if (g_dieSent && g_clients.empty()) {
        std::exit(0);
    }
}

// Only programs of this machine's user reach the socket; no cookie is asked of them.
Bool anyHost(char *)
{
    return True;
}

// Asks every client to save everything. A log-off as a desktop sends it, with the user's say
// (or, shutting down at once, without it), ends them afterwards; a checkpoint, with the user's
// say allowed, lets them go on.
void saveYourself(bool shutdown, int interactStyle)
{
    g_saving = true;
    g_shuttingDown = shutdown;
    g_dieSent = false;
    g_interactQueue.clear();
    report(std::string("save-yourself ") + (shutdown ? "shutdown" : "checkpoint") +
           (interactStyle == SmInteractStyleNone ? " no-interaction" : ""));
    for (Client &client : g_clients) {
        client.saveDone = false;
        SmsSaveYourself(client.sms, SmSaveBoth, shutdown ? True : False, interactStyle, False);
    }
}

// A log-off at once, with no save first: every client is told to end.
void dieNow()
{
    g_saving = true;
    g_shuttingDown = true;
    for (Client &client : g_clients) {
        client.saveDone = true;
    }
    finishIfAllSaved();
}

void readCommand()
{
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::exit(g_clients.empty() ? 0 : 3);
    }
    const std::string command(line, std::strcspn(line, "\n"));
    if (command == "logoff") {
        saveYourself(true, SmInteractStyleAny);
    } else if (command == "logoff-no-interaction") {
        saveYourself(true, SmInteractStyleNone);
    } else if (command == "checkpoint") {
        saveYourself(false, SmInteractStyleAny);
    } else if (command == "die") {
        dieNow();
    } else {
        report("unknown-command " + command);
    }
}

} // namespace

int main()
{
    char error[256] = "";
    if (!SmsInitialize("ordelo-test", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    // Clients are found through the local socket only; no port is left open to the network.
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        char *address = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(address, "local/", 6) == 0) {
            IceSetHostBasedAuthProc(listeners[i], anyHost);
            local.push_back(listeners[i]);
        } else {
            close(IceGetListenConnectionNumber(listeners[i]));
        }
        std::free(address);
    }
    if (local.empty()) {
        std::fprintf(stderr, "session_manager: no local socket\n");
        return 1;
    }
    char *address = IceComposeNetworkIdList(int(local.size()), local.data());
    report(std::string("listening ") + address);
    std::free(address);

    for (;;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (IceListenObj listener : local) {
            fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        }
        const std::vector<IceConn> connections = g_connections;
        for (IceConn ice : connections) {
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents) {
            readCommand();
        }
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (fds[1 + i].revents & POLLIN) {
                IceAcceptStatus status;
                if (IceConn ice = IceAcceptConnection(local[i], &status)) {
                    g_connections.push_back(ice);
                }
            }
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // A connection closed by an earlier message of this round is gone.
            if (std::find(g_connections.begin(), g_connections.end(), connections[i]) ==
                    g_connections.end() ||
                !fds[1 + local.size() + i].revents) {
                continue;
            }
            if (IceProcessMessages(connections[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                connectionLost(connections[i]);
            }
        }
    }
}
