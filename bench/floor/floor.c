/* The floor: only the file-system work that queueing a message requires, with
 * the bytes of every file computed beforehand. For each message, in the order
 * the mail server may see them: every control file written under a temporary
 * name, flushed and renamed into place; the message file written under its
 * bare MessageId and flushed; renamed to its .mbx name without replacing; the
 * folder flushed; every control file rewritten the same atomic way.
 *
 *   orvamail_floor PLAN OUTDIR [THREADS]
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
#include <sys/stat.h>
#include <unistd.h>

#define NAME_BYTES 128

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

static int SendOne(struct Worker* w, char (*names)[NAME_BYTES]) {
  const struct Plan* plan = w->plan;
  char message_id[33];
  char guid[33];
  GuidHex(message_id);
  for (uint32_t i = 0; i < plan->control_count; ++i) {
    GuidHex(guid);
    snprintf(names[i], NAME_BYTES, "%s_%s.mail", guid, message_id);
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

static void* RunWorker(void* argument) {
  struct Worker* w = argument;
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
    fprintf(stderr, "usage: %s PLAN OUTDIR [THREADS]\n", argv[0]);
    return 2;
  }
  struct Plan plan;
  LoadPlan(argv[1], &plan);
  unsigned threads = argc > 3 ? (unsigned)atoi(argv[3]) : 1;
  if (threads == 0) threads = 1;
  struct Worker* workers = calloc(threads, sizeof *workers);
  pthread_t* ids = calloc(threads, sizeof *ids);
  if (workers == NULL || ids == NULL) Die("calloc");
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].plan = &plan;
    workers[t].id = t;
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
