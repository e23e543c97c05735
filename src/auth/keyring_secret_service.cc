// Secret Service backend on libsecret. Every call is asynchronous on a private main context
// and waited for at most a bounded time, so a hung daemon or an unanswered unlock prompt never
// blocks the program for good.
//
// libsecret and the GLib libraries it builds on are opened on the first use of the keyring
// rather than linked, so commands that never read a credential start without them. The headers
// are used for types and constants only; every call goes through the table below.
#include "auth/keyring_secret_service.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/shared_library.h"

namespace velkorin::auth {

using clierror::Fail;
using clierror::Plain;

namespace {

// The functions called here: X(library, prefix, name) for the function prefix##name, which is
// looked up in that library and called as lib().name.
#define VELKORIN_SECRET_FUNCTIONS(X)               \
  X(kGLib, g_, main_context_new)                   \
  X(kGLib, g_, main_context_push_thread_default)   \
  X(kGLib, g_, main_context_pop_thread_default)    \
  X(kGLib, g_, main_context_iteration)             \
  X(kGLib, g_, timeout_source_new)                 \
  X(kGLib, g_, source_set_callback)                \
  X(kGLib, g_, source_attach)                      \
  X(kGLib, g_, source_destroy)                     \
  X(kGLib, g_, source_unref)                       \
  X(kGLib, g_, error_free)                         \
  X(kGLib, g_, free)                               \
  X(kGLib, g_, list_free_full)                     \
  X(kGLib, g_, hash_table_lookup)                  \
  X(kGLib, g_, hash_table_unref)                   \
  X(kGObject, g_, object_ref)                      \
  X(kGObject, g_, object_unref)                    \
  X(kGIO, g_, cancellable_new)                     \
  X(kGIO, g_, cancellable_cancel)                  \
  X(kGIO, g_, bus_get)                             \
  X(kGIO, g_, bus_get_finish)                      \
  X(kGIO, g_, dbus_connection_set_exit_on_close)   \
  X(kGIO, g_, dbus_connection_is_closed)           \
  X(kGIO, g_, dbus_proxy_get_connection)           \
  X(kSecret, secret_, service_get_type)            \
  X(kSecret, secret_, service_open)                \
  X(kSecret, secret_, service_open_finish)         \
  X(kSecret, secret_, service_unlock)              \
  X(kSecret, secret_, service_unlock_finish)       \
  X(kSecret, secret_, collection_for_alias)        \
  X(kSecret, secret_, collection_for_alias_finish) \
  X(kSecret, secret_, collection_get_locked)       \
  X(kSecret, secret_, collection_search)           \
  X(kSecret, secret_, collection_search_finish)    \
  X(kSecret, secret_, item_create)                 \
  X(kSecret, secret_, item_create_finish)          \
  X(kSecret, secret_, item_delete)                 \
  X(kSecret, secret_, item_delete_finish)          \
  X(kSecret, secret_, item_get_secret)             \
  X(kSecret, secret_, item_get_label)              \
  X(kSecret, secret_, item_get_attributes)         \
  X(kSecret, secret_, attributes_build)            \
  X(kSecret, secret_, value_new)                   \
  X(kSecret, secret_, value_get)                   \
  X(kSecret, secret_, value_unref)

// The libraries, by the SONAMEs Debian ships, in the order of the table's library column.
enum Library { kGLib, kGObject, kGIO, kSecret, kLibraryCount };
constexpr const char* kSonames[kLibraryCount] = {"libglib-2.0.so.0", "libgobject-2.0.so.0",
                                                 "libgio-2.0.so.0", "libsecret-1.so.0"};

struct SecretAPI {
#define VELKORIN_SECRET_MEMBER(library, prefix, name) decltype(&::prefix##name) name = nullptr;
  VELKORIN_SECRET_FUNCTIONS(VELKORIN_SECRET_MEMBER)
#undef VELKORIN_SECRET_MEMBER
};

clierror::Result<SecretAPI> LoadSecretAPI() {
  std::vector<platform::SharedLibrary> libs;
  for (const char* soname : kSonames) {
    auto lib = platform::SharedLibrary::Open(soname);
    if (!lib) return Fail(lib.error());
    libs.push_back(std::move(*lib));
  }
  SecretAPI api;
#define VELKORIN_SECRET_BIND(library, prefix, name)                       \
  if (auto bound = libs[library].Bind(#prefix #name, api.name); !bound) { \
    return Fail(bound.error());                                           \
  }
  VELKORIN_SECRET_FUNCTIONS(VELKORIN_SECRET_BIND)
#undef VELKORIN_SECRET_BIND
  return api;
}

// The libraries, loaded once for the whole process (the first caller on any thread loads them,
// the others wait), or why they could not be.
const clierror::Result<SecretAPI>& LoadedAPI() {
  static const clierror::Result<SecretAPI> loaded = LoadSecretAPI();
  return loaded;
}

// The loaded functions; only called once LoadedAPI() has succeeded.
const SecretAPI& lib() { return *LoadedAPI(); }

using Clock = std::chrono::steady_clock;
// How long a cancelled call may take to report back before it is abandoned.
constexpr std::chrono::milliseconds kCancelGrace{1000};

const SecretSchema* Schema() {
  static const SecretSchema* schema = [] {
    auto* s = new SecretSchema{};
    s->name = "dev.velkorin.cli.Credential";
    // Match on the attributes alone, so items stored by other tools with the same attributes
    // (secret-tool store service ... key ...) are found as well.
    s->flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s->attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s->attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

// The connection to the service, shared by every keyring of the process and used by one
// thread at a time: opening the session (a key exchange) once keeps every later read cheap.
// Nothing read through it is kept.
struct Shared {
  std::mutex mu;
  GMainContext* context = nullptr;
  SecretService* service = nullptr;
  std::string address;
  // Set when a call failed or timed out: the service is opened afresh (a new session) next
  // time, in case the daemon was restarted or the connection is no longer usable.
  bool stale = false;
};

Shared& shared() {
  static Shared* s = [] {
    auto* made = new Shared();  // never destroyed: in use until the process ends
    made->context = lib().main_context_new();
    return made;
  }();
  return *s;
}

// Makes the shared context the thread's default for the calls made while it lives, so their
// replies are dispatched there and nowhere else.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    lib().main_context_push_thread_default(context_);
  }
  ~ContextScope() { lib().main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

// The result box of one call; when the waiter gives up, the late callback frees it.
struct Pending {
  GAsyncResult* result = nullptr;
  bool abandoned = false;
};

void OnReady(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->abandoned) {
    delete pending;
    return;
  }
  pending->result = static_cast<GAsyncResult*>(lib().object_ref(result));
}

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

// The result of one call, or the error of a call that did not finish in time.
class AsyncResult {
 public:
  AsyncResult() = default;
  explicit AsyncResult(GAsyncResult* r) : r_(r) {}
  ~AsyncResult() {
    if (r_ != nullptr) lib().object_unref(r_);
  }
  AsyncResult(AsyncResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;
  GAsyncResult* get() const { return r_; }

 private:
  GAsyncResult* r_ = nullptr;
};

using Starter = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Starts one call and runs the context until it reports back or `timeout` has passed.
clierror::Result<AsyncResult> Await(GMainContext* context, std::chrono::milliseconds timeout,
                                    std::string_view what, const Starter& start) {
  auto* pending = new Pending();
  GCancellable* cancellable = lib().cancellable_new();
  start(cancellable, OnReady, pending);
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> grace_end;
  while (pending->result == nullptr) {
    Clock::time_point now = Clock::now();
    if (!grace_end && now >= deadline) {
      lib().cancellable_cancel(cancellable);
      grace_end = now + kCancelGrace;
    }
    if (grace_end && now >= *grace_end) {
      pending->abandoned = true;
      lib().object_unref(cancellable);
      shared().stale = true;
      return Fail(
          Plain(fmt::format("the Secret Service did not {} within {} ms", what, timeout.count())));
    }
    auto wait =
        std::chrono::ceil<std::chrono::milliseconds>((grace_end ? *grace_end : deadline) - now);
    GSource* timer =
        lib().timeout_source_new(static_cast<guint>(std::max<int64_t>(wait.count(), 1)));
    lib().source_set_callback(timer, WakeUp, nullptr, nullptr);
    lib().source_attach(timer, context);
    lib().main_context_iteration(context, TRUE);
    lib().source_destroy(timer);
    lib().source_unref(timer);
  }
  bool timed_out = grace_end.has_value();
  AsyncResult result(pending->result);
  delete pending;
  lib().object_unref(cancellable);
  if (timed_out) {
    shared().stale = true;
    return Fail(
        Plain(fmt::format("the Secret Service did not {} within {} ms", what, timeout.count())));
  }
  return result;
}

clierror::Error GlibError(std::string_view what, GError* err) {
  std::string text =
      fmt::format("secret service: {}: {}", what, err != nullptr ? err->message : "unknown error");
  if (err != nullptr) lib().error_free(err);
  shared().stale = true;
  return Plain(std::move(text));
}

std::string BusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string("xdg:") + (runtime != nullptr ? runtime : "");
}

// The service proxy, opened when missing or when the bus it used has gone away. Runs with
// the shared lock held and the shared context pushed.
clierror::Result<SecretService*> EnsureService(Shared& s) {
  std::string address = BusAddress();
  if (s.service != nullptr) {
    GDBusConnection* conn =
        lib().dbus_proxy_get_connection(reinterpret_cast<GDBusProxy*>(s.service));
    if (!s.stale && s.address == address && conn != nullptr &&
        !lib().dbus_connection_is_closed(conn)) {
      return s.service;
    }
    lib().object_unref(s.service);
    s.service = nullptr;
  }
  auto timeout = secretServiceTimeouts().call;
  auto bus = Await(s.context, timeout, "connect to the session bus",
                   [](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                     lib().bus_get(G_BUS_TYPE_SESSION, c, cb, data);
                   });
  if (!bus) return Fail(bus.error());
  GError* err = nullptr;
  GDBusConnection* conn = lib().bus_get_finish(bus->get(), &err);
  if (conn == nullptr) return Fail(GlibError("cannot connect to the session bus", err));
  // The program must not be terminated when the session bus goes away mid-run; the next call
  // fails with an error instead.
  lib().dbus_connection_set_exit_on_close(conn, FALSE);
  lib().object_unref(conn);

  auto opened = Await(s.context, timeout, "answer",
                      [](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                        lib().service_open(lib().service_get_type(), nullptr,
                                           SECRET_SERVICE_OPEN_SESSION, c, cb, data);
                      });
  if (!opened) return Fail(opened.error());
  SecretService* service = lib().service_open_finish(opened->get(), &err);
  if (service == nullptr) return Fail(GlibError("cannot open the service", err));
  s.service = service;
  s.address = address;
  s.stale = false;
  return service;
}

// The default collection, unlocked. Runs with the shared lock held and the context pushed.
clierror::Result<SecretCollection*> DefaultCollection(Shared& s, SecretService* service) {
  auto found = Await(s.context, secretServiceTimeouts().call, "answer",
                     [service](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                       lib().collection_for_alias(service, SECRET_COLLECTION_DEFAULT,
                                                  SECRET_COLLECTION_NONE, c, cb, data);
                     });
  if (!found) return Fail(found.error());
  GError* err = nullptr;
  SecretCollection* collection = lib().collection_for_alias_finish(found->get(), &err);
  if (err != nullptr) return Fail(GlibError("cannot find the default collection", err));
  if (collection == nullptr) return Fail(Plain("secret service: there is no default collection"));
  if (!lib().collection_get_locked(collection)) return collection;

  // The daemon may ask the user for the keyring password; wait for that, within bounds.
  auto unlocked =
      Await(s.context, secretServiceTimeouts().unlock, "unlock the default collection",
            [service, collection](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
              GList objects = {collection, nullptr, nullptr};
              lib().service_unlock(service, &objects, c, cb, data);
            });
  if (!unlocked) {
    lib().object_unref(collection);
    return Fail(unlocked.error());
  }
  GList* done = nullptr;
  gint count = lib().service_unlock_finish(service, unlocked->get(), &done, &err);
  lib().list_free_full(done, lib().object_unref);
  if (err != nullptr) {
    lib().object_unref(collection);
    return Fail(GlibError("cannot unlock the default collection", err));
  }
  if (count < 1 || lib().collection_get_locked(collection)) {
    lib().object_unref(collection);
    return Fail(Plain("secret service: the default collection is locked"));
  }
  return collection;
}

struct AttributesFree {
  void operator()(GHashTable* t) const { lib().hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesFree>;

struct ItemListFree {
  void operator()(GList* l) const { lib().list_free_full(l, lib().object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

class SecretServiceKeyring : public Keyring {
 public:
  SecretServiceKeyring(std::string service_name, SecretCollection* collection)
      : service_name_(std::move(service_name)), collection_(collection) {}
  ~SecretServiceKeyring() override {
    std::lock_guard<std::mutex> lock(shared().mu);
    ContextScope scope(shared().context);
    lib().object_unref(collection_);
  }

  clierror::Result<KeyringItem> Get(const std::string& key) override {
    std::lock_guard<std::mutex> lock(shared().mu);
    ContextScope scope(shared().context);
    auto items = Search(ItemAttributes(key), SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return Fail(items.error());
    if (!*items) return Fail(ErrKeyringItemNotFound());
    auto* item = static_cast<SecretItem*>(items->get()->data);
    SecretValue* value = lib().item_get_secret(item);
    if (value == nullptr) return Fail(Plain("secret service: the item is locked"));
    gsize length = 0;
    const gchar* data = lib().value_get(value, &length);
    KeyringItem out;
    out.key = key;
    out.data.assign(data, length);
    lib().value_unref(value);
    if (gchar* label = lib().item_get_label(item)) {
      out.label = label;
      lib().free(label);
    }
    return out;
  }

  clierror::Status Set(const KeyringItem& item) override {
    std::lock_guard<std::mutex> lock(shared().mu);
    ContextScope scope(shared().context);
    Attributes attributes = ItemAttributes(item.key);
    SecretValue* value =
        lib().value_new(item.data.data(), static_cast<gssize>(item.data.size()), "text/plain");
    SecretCollection* collection = collection_;
    GHashTable* attrs = attributes.get();
    const char* label = item.label.c_str();
    auto created = Await(shared().context, secretServiceTimeouts().call, "store the item",
                         [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                           lib().item_create(collection, Schema(), attrs, label, value,
                                             SECRET_ITEM_CREATE_REPLACE, c, cb, data);
                         });
    lib().value_unref(value);
    if (!created) return Fail(created.error());
    GError* err = nullptr;
    SecretItem* stored = lib().item_create_finish(created->get(), &err);
    if (stored == nullptr) return Fail(GlibError("cannot store the item", err));
    lib().object_unref(stored);
    return {};
  }

  clierror::Status Remove(const std::string& key) override {
    std::lock_guard<std::mutex> lock(shared().mu);
    ContextScope scope(shared().context);
    auto items = Search(ItemAttributes(key), SECRET_SEARCH_ALL);
    if (!items) return Fail(items.error());
    if (!*items) return Fail(ErrKeyringItemNotFound());
    for (GList* l = items->get(); l != nullptr; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      auto deleted = Await(shared().context, secretServiceTimeouts().call, "delete the item",
                           [item](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                             lib().item_delete(item, c, cb, data);
                           });
      if (!deleted) return Fail(deleted.error());
      GError* err = nullptr;
      if (!lib().item_delete_finish(item, deleted->get(), &err)) {
        return Fail(GlibError("cannot delete the item", err));
      }
    }
    return {};
  }

  clierror::Result<std::vector<std::string>> Keys() override {
    std::lock_guard<std::mutex> lock(shared().mu);
    ContextScope scope(shared().context);
    Attributes attributes(
        lib().attributes_build(Schema(), "service", service_name_.c_str(), nullptr));
    auto items = Search(std::move(attributes), SECRET_SEARCH_ALL);
    if (!items) return Fail(items.error());
    std::vector<std::string> keys;
    for (GList* l = items->get(); l != nullptr; l = l->next) {
      GHashTable* attrs = lib().item_get_attributes(static_cast<SecretItem*>(l->data));
      if (attrs == nullptr) continue;
      if (auto* key = static_cast<const char*>(lib().hash_table_lookup(attrs, "key"))) {
        keys.emplace_back(key);
      }
      lib().hash_table_unref(attrs);
    }
    return keys;
  }

  KeyringBackend backend() const override { return KeyringBackend::kSecretService; }

 private:
  Attributes ItemAttributes(const std::string& key) const {
    return Attributes(lib().attributes_build(Schema(), "service", service_name_.c_str(), "key",
                                             key.c_str(), nullptr));
  }

  // The matching items of the collection (an empty list when none match).
  clierror::Result<ItemList> Search(Attributes attributes, SecretSearchFlags flags) {
    SecretCollection* collection = collection_;
    GHashTable* attrs = attributes.get();
    auto searched =
        Await(shared().context, secretServiceTimeouts().call, "search its items",
              [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                lib().collection_search(collection, Schema(), attrs, flags, c, cb, data);
              });
    if (!searched) return Fail(searched.error());
    GError* err = nullptr;
    GList* items = lib().collection_search_finish(collection_, searched->get(), &err);
    if (err != nullptr) {
      lib().list_free_full(items, lib().object_unref);
      return Fail(GlibError("cannot search the items", err));
    }
    return ItemList(items);
  }

  std::string service_name_;
  SecretCollection* collection_;
};

}  // namespace

bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st;
  std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

clierror::Result<std::unique_ptr<Keyring>> OpenSecretServiceKeyring(
    const std::string& service_name) {
  // Without a configured bus, GLib would try to launch one; that is never wanted here.
  if (!SessionBusConfigured()) return Fail(Plain("secret service: no session bus"));
  if (const auto& loaded = LoadedAPI(); !loaded) {
    return Fail(Plain("secret service: " + loaded.error().Text()));
  }
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mu);
  ContextScope scope(s.context);
  auto service = EnsureService(s);
  if (!service) return Fail(service.error());
  auto collection = DefaultCollection(s, *service);
  if (!collection) return Fail(collection.error());
  return std::unique_ptr<Keyring>(new SecretServiceKeyring(service_name, *collection));
}

}  // namespace velkorin::auth
