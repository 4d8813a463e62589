#include "sound/Module1.h"

#include <QFile>
#include <QFileInfo>

#include <canberra.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace {

// Every call plays under this one id, so the next call can stop the sound the
// previous one started.
constexpr uint32_t waveId = 1;

struct ContextDeleter {
    void operator()(ca_context *context) const { ca_context_destroy(context); }
};

using Context = std::unique_ptr<ca_context, ContextDeleter>;

Context createContext()
{
    ca_context *created = nullptr;
    if (ca_context_create(&created) != CA_SUCCESS)
        return Context();
    ca_context_change_props(created,
                            CA_PROP_APPLICATION_NAME, "Quorvik",
                            CA_PROP_APPLICATION_ID, "quorvik",
                            CA_PROP_APPLICATION_ICON_NAME, "quorvik",
                            nullptr);
    return Context(created);
}

// What a context answers to every play once its connection has died with the
// server: it tries to reconnect only as the connection drops, before a
// restarting server is back, and so never finds the new one.
bool connectionLost(int result)
{
    return result == CA_ERROR_STATE || result == CA_ERROR_DISCONNECTED;
}

// The answer of the last play tried: the file's, or the alert's when the file
// does not play.
int playOn(ca_context *context, const QString &path)
{
    ca_context_cancel(context, waveId);

    // A missing file is found by looking, not from the play's error: the ALSA
    // backend answers "not found" for a missing device too. A file that is
    // there but does not play also gets the alert, which stays as silent as
    // the file when there is no server or device.
    const QByteArray file = QFile::encodeName(path);
    if (QFileInfo(path).isFile()
        && ca_context_play(context, waveId, CA_PROP_MEDIA_FILENAME, file.constData(), nullptr) == CA_SUCCESS)
        return CA_SUCCESS;

    return ca_context_play(context, waveId, CA_PROP_EVENT_ID, "bell", nullptr);
}

// Plays on a thread of its own: connecting to the sound server and opening
// the file take milliseconds, and a server that hangs would otherwise hang
// the window that asked. Calls queue up to one request; a newer one replaces
// it, as it would cut it off at once anyway. Between requests the thread
// sleeps. It is never stopped: at the program's end it goes with the process,
// so that an exit never waits for a sound server.
class Player {
public:
    Player()
    {
        std::thread thread([this] { serve(); });
        pthread_setname_np(thread.native_handle(), "quorvik-sound");
        thread.detach();
    }

    void request(const QString &path)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_pending = path;
        }
        m_wake.notify_one();
    }

private:
    void serve()
    {
        // One context for the program's life, or until its connection dies.
        // It connects to the sound server on the first play and, while no
        // server answers, tries again on each later play.
        Context context;
        for (;;) {
            QString path;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_pending.has_value(); });
                path = *std::exchange(m_pending, std::nullopt);
            }
            play(context, path);
        }
    }

    static void play(Context &context, const QString &path)
    {
        if (!context)
            context = createContext();
        if (!context || !connectionLost(playOn(context.get(), path)))
            return;

        // The server went away since the last play, and maybe came back: a
        // new context connects afresh. Without a server it fails at once and
        // stays unconnected until the next play, so nothing runs between
        // plays.
        context = createContext();
        if (context)
            playOn(context.get(), path);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<QString> m_pending;
};

} // namespace

namespace Module1 {

void PlayWave(const QString &path)
{
    // Made on the first call and never destroyed (see Player).
    static Player *const player = new Player;
    player->request(path);
}

} // namespace Module1
