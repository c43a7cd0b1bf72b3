// A GOutputStream over a connection's pollable output that counts every byte written.
#include "shell/loopback_stream.hpp"

namespace {

// GObject allocates this struct as zeroed memory and runs no C++ constructors, so the shared
// pointer is kept behind a raw pointer, created in counting_io_stream and deleted in finalize.
struct TavroCountingOutput {
    GOutputStream parent_instance;
    GOutputStream* base;  // pollable output of the connection
    GIOStream* owner;     // the connection, closed with this stream
    std::shared_ptr<std::atomic<uint64_t>>* written;
};

struct TavroCountingOutputClass {
    GOutputStreamClass parent_class;
};

void tavro_counting_output_pollable_init(GPollableOutputStreamInterface* iface);

// The pollable interface is needed because libsoup's WebSocket connection accepts only streams
// that can be polled.
G_DEFINE_TYPE_WITH_CODE(TavroCountingOutput, tavro_counting_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              tavro_counting_output_pollable_init))

TavroCountingOutput* counting_cast(gpointer p) {
    return static_cast<TavroCountingOutput*>(p);
}

void count_written(TavroCountingOutput* self, gssize n) {
    // A failed write returns -1, which would become a huge number once cast to unsigned, so only
    // positive results are added.
    if (n > 0) **self->written += static_cast<uint64_t>(n);
}

gssize counting_write(GOutputStream* stream, const void* buffer, gsize count,
                      GCancellable* cancellable, GError** error) {
    auto* self = counting_cast(stream);
    // The base may take less than it was offered: if 600 of 1000 bytes are accepted, 600 are
    // counted and the caller offers the rest again.
    gssize n = g_output_stream_write(self->base, buffer, count, cancellable, error);
    count_written(self, n);
    return n;
}

gboolean counting_close(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    // Closes the whole connection, its input side included, not just the output.
    return g_io_stream_close(counting_cast(stream)->owner, cancellable, error);
}

// Closing is a socket close: done at once on the calling thread.
void counting_close_async(GOutputStream* stream, int, GCancellable* cancellable,
                          GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    GError* error = nullptr;
    if (counting_close(stream, cancellable, &error)) {
        g_task_return_boolean(task, TRUE);
    } else {
        // The task takes ownership of the error, so it is not freed here.
        g_task_return_error(task, error);
    }
    // The task keeps itself alive until its callback has run; this drops only our reference.
    g_object_unref(task);
}

gboolean counting_close_finish(GOutputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

// Deletes this stream's share of the counter; the page connection may still hold its own. The
// parent's finalize has to come last, since it ends the object's life.
void counting_finalize(GObject* object) {
    auto* self = counting_cast(object);
    g_clear_object(&self->base);
    g_clear_object(&self->owner);
    delete self->written;
    G_OBJECT_CLASS(tavro_counting_output_parent_class)->finalize(object);
}

void tavro_counting_output_class_init(TavroCountingOutputClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = counting_finalize;
    auto* out = G_OUTPUT_STREAM_CLASS(klass);
    out->write_fn = counting_write;
    out->close_fn = counting_close;
    out->close_async = counting_close_async;
    out->close_finish = counting_close_finish;
}

// Null members are fine for finalize: g_clear_object and delete both accept them.
void tavro_counting_output_init(TavroCountingOutput* self) {
    self->base = nullptr;
    self->owner = nullptr;
    self->written = nullptr;
}

gboolean counting_can_poll(GPollableOutputStream* stream) {
    // The cast to a pollable stream holds because counting_io_stream refuses a base that is not
    // one.
    return g_pollable_output_stream_can_poll(G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base));
}

gboolean counting_is_writable(GPollableOutputStream* stream) {
    return g_pollable_output_stream_is_writable(
        G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base));
}

GSource* counting_create_source(GPollableOutputStream* stream, GCancellable* cancellable) {
    GSource* child = g_pollable_output_stream_create_source(
        G_POLLABLE_OUTPUT_STREAM(counting_cast(stream)->base), cancellable);
    // The child fires when the base becomes writable. The wrapper is needed so that the callback
    // receives this stream and not the base. It holds its own reference to the child, hence the
    // unref.
    GSource* source = g_pollable_source_new_full(stream, child, cancellable);
    g_source_unref(child);
    return source;
}

gssize counting_write_nonblocking(GPollableOutputStream* stream, const void* buffer, gsize count,
                                  GError** error) {
    auto* self = counting_cast(stream);
    // No cancellable is passed because GLib's public wrapper checks it before calling this method.
    // A write that would block returns -1 and counts nothing.
    gssize n = g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->base),
                                                          buffer, count, nullptr, error);
    count_written(self, n);
    return n;
}

void tavro_counting_output_pollable_init(GPollableOutputStreamInterface* iface) {
    iface->can_poll = counting_can_poll;
    iface->is_writable = counting_is_writable;
    iface->create_source = counting_create_source;
    iface->write_nonblocking = counting_write_nonblocking;
}

}  // namespace

namespace tavro::shell {

// Returns a new reference and leaves the caller's reference to `owner` alone. On null nothing was
// taken or closed, so the caller still has to close the connection.
GIOStream* counting_io_stream(GIOStream* owner,
                              const std::shared_ptr<std::atomic<uint64_t>>& written) {
    GOutputStream* base = g_io_stream_get_output_stream(owner);
    GInputStream* input = g_io_stream_get_input_stream(owner);
    if (!G_IS_POLLABLE_OUTPUT_STREAM(base) || !G_IS_POLLABLE_INPUT_STREAM(input)) return nullptr;
    auto* out = counting_cast(g_object_new(tavro_counting_output_get_type(), nullptr));
    out->base = G_OUTPUT_STREAM(g_object_ref(base));
    out->owner = G_IO_STREAM(g_object_ref(owner));
    out->written = new std::shared_ptr<std::atomic<uint64_t>>(written);
    // The new stream references both halves. The output in turn keeps `owner` alive, and `owner`
    // does not point back, so there is no reference cycle.
    GIOStream* io = g_simple_io_stream_new(input, G_OUTPUT_STREAM(out));
    g_object_unref(out);
    return io;
}

}  // namespace tavro::shell
