/*
 * Moves one thread up in the scheduler by making up to four requests, strongest first, and stops
 * at the first one granted. The bus is opened only after the kernel has refused, and that one
 * connection serves both kinds of request to RealtimeKit before it closes on return. The real-time
 * request there first reads two limits and tightens this process's own to match. The caller is not
 * told which request worked, if any did.
 */
#include "platform/sound/realtime_priority.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// Low among real-time threads: sound servers run theirs above it.
constexpr int kRealtimePriority = 5;
// Negative nice values favour a thread over ordinary ones; this is tried only after both ways to
// real time have failed.
constexpr int kNice = -11;
// RealtimeKit answers at once where it runs; where it does not, this is the
// longest a start waits for it.
constexpr int kBusTimeoutMs = 250;

constexpr char kService[] = "org.freedesktop.RealtimeKit1";
constexpr char kPath[] = "/org/freedesktop/RealtimeKit1";

// Owns one connection for the length of a RaiseThreadPriority call. Property and Ask use it
// unchecked, so open() must be true before either is called.
class Bus {
public:
    Bus() {
        DBusError error;
        dbus_error_init(&error);
        // Private, because libdbus forbids closing a shared connection, and the destructor closes
        // this one before dropping its reference.
        connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        // By default libdbus ends the whole process when a bus connection drops.
        if (connection_ != nullptr) dbus_connection_set_exit_on_disconnect(connection_, false);
    }
    ~Bus() {
        if (connection_ == nullptr) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool open() const { return connection_ != nullptr; }

    // A property of RealtimeKit's, an integer of either width.
    bool Property(const char* name, int64_t& value) {
        DBusMessage* call = dbus_message_new_method_call(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
        if (call == nullptr) return false;
        const char* interface = kService;
        // libdbus wants the address of each value, for a string the address of its pointer, hence
        // the local `interface`.
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = Send(call);
        if (reply == nullptr) return false;
        DBusMessageIter iter, variant;
        bool got = false;
        if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
            // Get wraps its answer in a variant, so a second iterator steps inside; any other type
            // leaves `value` as it was.
            dbus_message_iter_recurse(&iter, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
                dbus_int32_t v;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
                got = true;
            } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT64) {
                dbus_int64_t v;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
                got = true;
            }
        }
        dbus_message_unref(reply);
        return got;
    }

    // MakeThreadRealtime(thread, priority) or MakeThreadHighPriority(thread, nice).
    bool Ask(const char* method, pid_t thread, int level, int type) {
        DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, method);
        if (call == nullptr) return false;
        const dbus_uint64_t id = dbus_uint64_t(thread);
        const dbus_uint32_t priority = dbus_uint32_t(level);
        const dbus_int32_t nice = level;
        // The argument's type must match the method's signature, so `level` goes out either
        // unsigned or signed.
        if (type == DBUS_TYPE_UINT32) {
            dbus_message_append_args(call, DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID);
        } else {
            dbus_message_append_args(call, DBUS_TYPE_UINT64, &id, DBUS_TYPE_INT32, &nice, DBUS_TYPE_INVALID);
        }
        DBusMessage* reply = Send(call);
        if (reply == nullptr) return false;
        dbus_message_unref(reply);
        return true;
    }

private:
    // Uses up the caller's reference to `call`, whatever the outcome; a reply is the caller's to
    // release. An error reply comes back as null, just like a timeout, so a refusal counts as
    // failure.
    DBusMessage* Send(DBusMessage* call) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kBusTimeoutMs, &error);
        dbus_message_unref(call);
        dbus_error_free(&error);
        return reply;
    }

    DBusConnection* connection_ = nullptr;
};

bool RealtimeFromKernel(pid_t thread) {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    // With the reset flag, children the thread forks do not inherit real time.
    return ::sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

bool RealtimeFromRealtimeKit(Bus& bus, pid_t thread) {
    int64_t max_priority = 0, max_rttime = 0;
    if (!bus.Property("MaxRealtimePriority", max_priority) || !bus.Property("RTTimeUSecMax", max_rttime) ||
        max_priority <= 0 || max_rttime <= 0)
        return false;
    // It grants real time only to a process that bounds it, so that a
    // thread spinning there is stopped.
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    // Holds for the whole process, and only ever lowers the hard limit: with a maximum of 200,000,
    // an unlimited process gets 200,000, while one already at 100,000 keeps that.
    limit.rlim_cur = limit.rlim_max = std::min<rlim_t>(limit.rlim_max, rlim_t(max_rttime));
    if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    // A maximum of 20 asks for 5, a maximum of 3 asks for 3.
    return bus.Ask("MakeThreadRealtime", thread, int(std::min<int64_t>(max_priority, kRealtimePriority)),
                   DBUS_TYPE_UINT32);
}

}  // namespace

void RaiseThreadPriority(pid_t thread) {
    // Zero would mean the calling thread to the kernel.
    if (thread <= 0 || RealtimeFromKernel(thread)) return;
    Bus bus;
    if (bus.open() && RealtimeFromRealtimeKit(bus, thread)) return;
    // On Linux a thread's id here changes that thread alone.
    if (::setpriority(PRIO_PROCESS, id_t(thread), kNice) == 0) return;
    if (bus.open()) bus.Ask("MakeThreadHighPriority", thread, kNice, DBUS_TYPE_INT32);
}

}  // namespace platform
