// The platform's credential store through QtKeychain. Its jobs are asynchronous and finish on the
// event loop of the thread that started them, so they run on a thread of their own with its own
// loop; the caller (the credential store's own thread) waits for the answer with a time-out and
// never spins a loop itself.
#include <QObject>
#include <QThread>
#if defined(__linux__)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "core/async.h"
#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"

namespace secrets {
namespace {

// A store that does not answer (a locked keyring waiting for a prompt, a stuck bus) counts as
// unreachable after this long.
constexpr auto kJobTimeout = std::chrono::seconds(5);

#if defined(__linux__)
// Whether anything on the session bus can answer for the store: a service that owns one of the
// store's names, or one the bus can start for it. Without either, a job would only wait for its
// time-out. KWallet's names count too: QtKeychain uses it on KDE desktops.
bool storeOnTheBus() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QStringList names = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"};
  auto* daemon = bus.interface();
  if (!daemon) return false;
  for (const auto& name : names)
    if (daemon->isServiceRegistered(name).value()) return true;
  const QStringList startable = daemon->activatableServiceNames().value();
  for (const auto& name : names)
    if (startable.contains(name)) return true;
  return false;
}
#else
bool storeOnTheBus() { return true; }
#endif

class KeychainStore : public Store {
 public:
  Lookup get(const std::string& svc, const std::string& key) override {
    return runJob([svc, key](std::shared_ptr<Answered> done) {
      auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(svc));
      prepare(job, key);
      QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (j->error() == QKeychain::NoError) done->set_value({Status::Ok, read->textData().toStdString()});
        else if (j->error() == QKeychain::EntryNotFound) done->set_value({Status::NotFound, {}});
        else done->set_value({unreachable(j), {}});
      });
      job->start();
    });
  }

  Status set(const std::string& svc, const std::string& key, const std::string& value) override {
    return runJob([svc, key, value](std::shared_ptr<Answered> done) {
             auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(svc));
             prepare(job, key);
             job->setTextData(QString::fromStdString(value));
             QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
               done->set_value({j->error() == QKeychain::NoError ? Status::Ok : unreachable(j), {}});
             });
             job->start();
           })
        .status;
  }

  Status remove(const std::string& svc, const std::string& key) override {
    return runJob([svc, key](std::shared_ptr<Answered> done) {
             auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(svc));
             prepare(job, key);
             QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
               if (j->error() == QKeychain::NoError) done->set_value({Status::Ok, {}});
               else if (j->error() == QKeychain::EntryNotFound) done->set_value({Status::NotFound, {}});
               else done->set_value({unreachable(j), {}});
             });
             job->start();
           })
        .status;
  }

 private:
  static void prepare(QKeychain::Job* job, const std::string& key) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file in place of the store
    job->setKey(QString::fromStdString(key));
  }

  // The job's own description names the back end's trouble, never a stored value. Logged when it
  // changes, not on every lookup of a store that stays away.
  static Status unreachable(QKeychain::Job* job) {
    static std::mutex lastMutex;
    static std::string last;
    auto error = job->errorString().toStdString();
    std::lock_guard lk(lastMutex);
    if (error != last) core::log("secrets")->warn("Credential store error: {}", error);
    last = error;
    return Status::Unavailable;
  }

  template <class Start>
  Lookup runJob(Start start) {
    // While a job that ran out of time has not been answered, the store counts as stuck: the
    // next jobs fail at once instead of each waiting out its own time-out.
    if (stuck_->load()) return {Status::Unavailable, {}};
    core::CallTarget* context = worker();
    if (!context) return {Status::Unavailable, {}};
    auto done = std::make_shared<std::promise<Lookup>>();
    auto answer = done->get_future();
    core::postTo(*context, [start, done, stuck = stuck_] {
      if (!storeOnTheBus()) {
        logAbsence();
        done->set_value({Status::Unavailable, {}});
        return;
      }
      start(std::make_shared<Answered>(done, stuck));
    });
    if (answer.wait_for(kJobTimeout) != std::future_status::ready) {
      stuck_->store(true);
      core::log("secrets")->warn("The credential store did not answer in time");
      return {Status::Unavailable, {}};
    }
    return answer.get();
  }

  // Hands a job's answer on and marks the store as answering again.
  struct Answered {
    Answered(std::shared_ptr<std::promise<Lookup>> done, std::shared_ptr<std::atomic<bool>> stuck)
        : done_(std::move(done)), stuck_(std::move(stuck)) {}
    void set_value(Lookup lookup) {
      stuck_->store(false);
      done_->set_value(std::move(lookup));
    }
    std::shared_ptr<std::promise<Lookup>> done_;
    std::shared_ptr<std::atomic<bool>> stuck_;
  };

  static void logAbsence() {
    static std::atomic<bool> logged = false;
    if (!logged.exchange(true)) core::log("secrets")->info("No credential store runs on the session bus");
  }

  // The thread the jobs run on, started on first use and stopped at exit.
  core::CallTarget* worker() {
    std::lock_guard lk(mutex_);
    if (!context_) {
      thread_ = new QThread;
      thread_->setObjectName("credential-store");
      context_ = new core::CallTarget;
      context_->moveToThread(thread_);
      QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
      thread_->start();
      QThread* thread = thread_;
      core::addShutdownHook("credential store", [thread] {
        thread->quit();
        thread->wait();
      });
    }
    return thread_->isRunning() ? context_ : nullptr;
  }

  std::shared_ptr<std::atomic<bool>> stuck_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  QThread* thread_ = nullptr;  // lives as long as the process
  core::CallTarget* context_ = nullptr;
};

}  // namespace

std::shared_ptr<Store> keychainStore() { return std::make_shared<KeychainStore>(); }

}  // namespace secrets
