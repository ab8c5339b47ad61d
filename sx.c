/*
 * Prints each argument's statx return code, mount ID, device, inode and result mask; _GNU_SOURCE
 * exposes the statx declaration.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
int main(int c, char**v){for(int i=1;i<c;i++){struct statx s; int r=statx(AT_FDCWD,v[i],0,STATX_INO|STATX_MNT_ID,&s); printf("%s r=%d mnt=%llu dev=%u:%u ino=%llu mask=%x\n",v[i],r,(unsigned long long)s.stx_mnt_id,s.stx_dev_major,s.stx_dev_minor,(unsigned long long)s.stx_ino,s.stx_mask);}}
