/* The floor: only the file-system work that queueing a message requires, with
 * the bytes of every file computed beforehand. For each message, in the order
 * the mail server may see them: every control file written under a temporary
 * name, flushed and renamed into place; the message file written under its
 * bare MessageId and flushed; renamed to its .mbx name without replacing; the
 * folder flushed; every control file rewritten the same atomic way.
 *
 * With "best", the better sequence known that keeps every guarantee (each
 * file whole and durable before its final name, no name replaced, the folder
 * flushed before success): the control files of a send written and flushed
 * concurrently by a pool of threads, in batches within the open-file limit,
 * then given their names in order; every file an unnamed temporary
 * (O_TMPFILE, fdatasync, linkat, which refuses an existing name), the message
 * linked straight to its .mbx name, the rewrites linked to a temporary name
 * and renamed over the old file, and the folder flushed again once they
 * have their names, so that the released files survive a power cut before
 * the send counts as done (today's sequence leaves that last flush out).
 *
 *   orvamail_floor PLAN OUTDIR [THREADS [best]]
 *
 * PLAN (little-endian): "OMFLOOR1", u64 messages to send, u32 control files
 * per message, then each control file as u64 size and its bytes, then the
 * message as u64 size and its bytes. THREADS share the messages, each
 * thread writing into OUTDIR. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#define NAME_BYTES 128
#define POOL_THREADS 32

struct Blob {
  const char* data;
  uint64_t size;
};

struct Plan {
  uint64_t messages;
  uint32_t control_count;
  struct Blob* controls;
  struct Blob message;
};

struct Worker {
  const struct Plan* plan;
  int directory;
  uint64_t messages;
  unsigned id;
  unsigned long temporaries;
  int failed;
  int best;
  size_t batch;
};

/* One batch of files that a pool of threads writes and flushes, each into an
 * unnamed temporary of the folder. */
struct Batch {
  int directory;
  const struct Blob* blobs;
  int* fds;
  size_t count;
  size_t next;
  int failed;
};

static void Die(const char* what) {
  fprintf(stderr, "orvamail_floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static uint64_t ReadU64(const char** at) {
  uint64_t value;
  memcpy(&value, *at, sizeof value);
  *at += sizeof value;
  return value;
}

static struct Blob ReadBlob(const char** at) {
  struct Blob blob;
  blob.size = ReadU64(at);
  blob.data = *at;
  *at += blob.size;
  return blob;
}

static void LoadPlan(const char* path, struct Plan* plan) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) Die(path);
  const char* at = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) Die("mmap");
  close(fd);
  if (memcmp(at, "OMFLOOR1", 8) != 0) {
    fprintf(stderr, "orvamail_floor: %s is not a plan\n", path);
    exit(1);
  }
  at += 8;
  plan->messages = ReadU64(&at);
  memcpy(&plan->control_count, at, sizeof plan->control_count);
  at += sizeof plan->control_count;
  plan->controls = calloc(plan->control_count, sizeof *plan->controls);
  if (plan->control_count > 0 && plan->controls == NULL) Die("calloc");
  for (uint32_t i = 0; i < plan->control_count; ++i) plan->controls[i] = ReadBlob(&at);
  plan->message = ReadBlob(&at);
}

static void GuidHex(char out[33]) {
  static const char kHex[] = "0123456789ABCDEF";
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) Die("getrandom");
  bytes[7] = (unsigned char)((bytes[7] & 0x0F) | 0x40); /* version 4, in memory order */
  bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[32] = '\0';
}

static int WriteAll(int fd, const struct Blob* blob) {
  const char* data = blob->data;
  uint64_t left = blob->size;
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return -1;
    data += written;
    left -= (uint64_t)written;
  }
  return 0;
}

static int WriteFlushClose(int fd, const struct Blob* blob) {
  if (fd < 0) return -1;
  int failed = WriteAll(fd, blob) != 0 || fdatasync(fd) != 0;
  return (close(fd) != 0 || failed) ? -1 : 0;
}

/* Written under a temporary name in the same folder, flushed, renamed. */
static int WriteAtomic(struct Worker* w, const char* name, const struct Blob* blob) {
  char temporary[NAME_BYTES + 32];
  snprintf(temporary, sizeof temporary, ".%s.%x.%x.%lx.tmp", name, (unsigned)getpid(), w->id,
           w->temporaries++);
  int fd = openat(w->directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (WriteFlushClose(fd, blob) != 0) return -1;
  return renameat(w->directory, temporary, w->directory, name);
}

/* A new MessageId, and a name for each control file of the send. */
static void NameFiles(const struct Plan* plan, char message_id[33], char (*names)[NAME_BYTES]) {
  char guid[33];
  GuidHex(message_id);
  for (uint32_t i = 0; i < plan->control_count; ++i) {
    GuidHex(guid);
    snprintf(names[i], NAME_BYTES, "%s_%s.mail", guid, message_id);
  }
}

static int SendOne(struct Worker* w, char (*names)[NAME_BYTES]) {
  const struct Plan* plan = w->plan;
  char message_id[33];
  NameFiles(plan, message_id, names);
  for (uint32_t i = 0; i < plan->control_count; ++i) {
    if (WriteAtomic(w, names[i], &plan->controls[i]) != 0) return -1;
  }
  int fd = openat(w->directory, message_id, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (WriteFlushClose(fd, &plan->message) != 0) return -1;
  char queued[48];
  snprintf(queued, sizeof queued, "%s.mbx", message_id);
  if (renameat2(w->directory, message_id, w->directory, queued, RENAME_NOREPLACE) != 0) return -1;
  if (fsync(w->directory) != 0) return -1;
  for (uint32_t i = 0; i < plan->control_count; ++i) {
    if (WriteAtomic(w, names[i], &plan->controls[i]) != 0) return -1;
  }
  return 0;
}

static int WriteUnnamed(int directory, const struct Blob* blob) {
  int fd = openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (WriteAll(fd, blob) != 0 || fdatasync(fd) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void* FlushBatch(void* argument) {
  struct Batch* batch = argument;
  for (;;) {
    size_t i = __atomic_fetch_add(&batch->next, 1, __ATOMIC_RELAXED);
    if (i >= batch->count) return NULL;
    batch->fds[i] = WriteUnnamed(batch->directory, &batch->blobs[i]);
    if (batch->fds[i] < 0) __atomic_store_n(&batch->failed, 1, __ATOMIC_RELAXED);
  }
}

static int FlushConcurrently(struct Batch* batch) {
  size_t pool = batch->count < POOL_THREADS ? batch->count : POOL_THREADS;
  pthread_t ids[POOL_THREADS];
  size_t started = 0;
  if (pool <= 1) {
    FlushBatch(batch);
  } else {
    for (; started < pool; ++started) {
      if (pthread_create(&ids[started], NULL, FlushBatch, batch) != 0) break;
    }
    for (size_t t = 0; t < started; ++t) pthread_join(ids[t], NULL);
  }
  return batch->failed || (pool > 1 && started == 0) ? -1 : 0;
}

static int LinkUnnamed(int fd, int directory, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW);
}

/* Every control file of one pass, in batches: written and flushed
 * concurrently, then named in order (rewrites through a temporary name). */
static int WriteControlsBest(struct Worker* w, char (*names)[NAME_BYTES], int rewrite, int* fds) {
  const struct Plan* plan = w->plan;
  for (size_t first = 0; first < plan->control_count; first += w->batch) {
    size_t count = plan->control_count - first < w->batch ? plan->control_count - first : w->batch;
    struct Batch batch = {w->directory, plan->controls + first, fds, count, 0, 0};
    for (size_t i = 0; i < count; ++i) fds[i] = -1;
    int failed = FlushConcurrently(&batch);
    for (size_t i = 0; i < count; ++i) {
      if (!failed && !rewrite) failed = LinkUnnamed(fds[i], w->directory, names[first + i]) != 0;
      if (!failed && rewrite) {
        char temporary[NAME_BYTES + 32];
        snprintf(temporary, sizeof temporary, ".%s.%x.%x.%lx.tmp", names[first + i],
                 (unsigned)getpid(), w->id, w->temporaries++);
        failed = LinkUnnamed(fds[i], w->directory, temporary) != 0 ||
                 renameat(w->directory, temporary, w->directory, names[first + i]) != 0;
      }
      if (fds[i] >= 0) close(fds[i]);
    }
    if (failed) return -1;
  }
  return 0;
}

static int SendOneBest(struct Worker* w, char (*names)[NAME_BYTES], int* fds) {
  const struct Plan* plan = w->plan;
  char message_id[33];
  NameFiles(plan, message_id, names);
  if (WriteControlsBest(w, names, 0, fds) != 0) return -1;
  int fd = WriteUnnamed(w->directory, &plan->message);
  if (fd < 0) return -1;
  char queued[48];
  snprintf(queued, sizeof queued, "%s.mbx", message_id);
  int failed = LinkUnnamed(fd, w->directory, queued) != 0;
  if (close(fd) != 0 || failed || fsync(w->directory) != 0) return -1;
  if (WriteControlsBest(w, names, 1, fds) != 0) return -1;
  return fsync(w->directory);
}

static void* RunWorker(void* argument) {
  struct Worker* w = argument;
  if (w->best) {
    char(*names)[NAME_BYTES] = calloc(w->plan->control_count + 1, NAME_BYTES);
    int* fds = calloc(w->batch, sizeof *fds);
    w->failed = names == NULL || fds == NULL;
    for (uint64_t i = 0; i < w->messages && !w->failed; ++i) {
      w->failed = SendOneBest(w, names, fds) != 0;
    }
    free(fds);
    free(names);
    return NULL;
  }
  char(*names)[NAME_BYTES] = calloc(w->plan->control_count + 1, NAME_BYTES);
  if (names == NULL) {
    w->failed = 1;
    return NULL;
  }
  for (uint64_t i = 0; i < w->messages && !w->failed; ++i) w->failed = SendOne(w, names) != 0;
  free(names);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s PLAN OUTDIR [THREADS [best]]\n", argv[0]);
    return 2;
  }
  struct Plan plan;
  LoadPlan(argv[1], &plan);
  unsigned threads = argc > 3 ? (unsigned)atoi(argv[3]) : 1;
  if (threads == 0) threads = 1;
  int best = argc > 4 && strcmp(argv[4], "best") == 0;
  /* Each thread's batch leaves room for the other descriptors the process holds. */
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) Die("getrlimit");
  size_t batch = files.rlim_cur > 64 + threads ? (files.rlim_cur - 64) / threads : 1;
  if (batch > plan.control_count) batch = plan.control_count > 0 ? plan.control_count : 1;
  struct Worker* workers = calloc(threads, sizeof *workers);
  pthread_t* ids = calloc(threads, sizeof *ids);
  if (workers == NULL || ids == NULL) Die("calloc");
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].plan = &plan;
    workers[t].id = t;
    workers[t].best = best;
    workers[t].batch = batch;
    workers[t].messages = plan.messages / threads + (t < plan.messages % threads ? 1 : 0);
    workers[t].directory = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (workers[t].directory < 0) Die(argv[2]);
    if (pthread_create(&ids[t], NULL, RunWorker, &workers[t]) != 0) Die("pthread_create");
  }
  int failed = 0;
  for (unsigned t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    failed |= workers[t].failed;
  }
  if (failed) Die("writing the queue files");
  return 0;
}
