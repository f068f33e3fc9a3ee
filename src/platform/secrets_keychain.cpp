// The platform's credential store through QtKeychain. Its jobs are asynchronous and finish on the
// event loop of the thread that started them, so they run on a thread of their own with its own
// loop; callers wait for the answer with a time-out and never spin a loop themselves.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "core/lifecycle.h"
#include "core/logging.h"
#include "platform/secrets.h"

namespace secrets {
namespace {

// A store that does not answer (a locked keyring waiting for a prompt, a stuck bus) counts as
// unreachable after this long.
constexpr auto kJobTimeout = std::chrono::seconds(5);

class KeychainStore : public Store {
 public:
  Lookup get(const std::string& svc, const std::string& key) override {
    return runJob([svc, key](std::shared_ptr<std::promise<Lookup>> done) {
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
    return runJob([svc, key, value](std::shared_ptr<std::promise<Lookup>> done) {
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
    return runJob([svc, key](std::shared_ptr<std::promise<Lookup>> done) {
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
    QObject* context = worker();
    if (!context) return {Status::Unavailable, {}};
    auto done = std::make_shared<std::promise<Lookup>>();
    auto answer = done->get_future();
    QMetaObject::invokeMethod(context, [start, done] { start(done); }, Qt::QueuedConnection);
    if (answer.wait_for(kJobTimeout) != std::future_status::ready) {
      core::log("secrets")->warn("The credential store did not answer in time");
      return {Status::Unavailable, {}};
    }
    return answer.get();
  }

  // The thread the jobs run on, started on first use and stopped at exit.
  QObject* worker() {
    std::lock_guard lk(mutex_);
    if (!context_) {
      thread_ = new QThread;
      thread_->setObjectName("credential-store");
      context_ = new QObject;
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

  std::mutex mutex_;
  QThread* thread_ = nullptr;  // lives as long as the process
  QObject* context_ = nullptr;
};

}  // namespace

std::shared_ptr<Store> keychainStore() { return std::make_shared<KeychainStore>(); }

}  // namespace secrets
