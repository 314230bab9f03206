; A stand-in for HATCH.EXE as a DOS program (nasm -f bin). It appends to
; HATCH.LOG beside itself what it was given, one record per run:
;   'A', '1' or '0'   whether QV-BROOD.$$$ is in the current directory
;   'T', n, n bytes   its command tail as DOS handed it
;   'I', lo, hi, ...  all of its standard input (up to 16 KB)
; and exits with the code that HATCH.TBL beside it names for the file of
; its /F word: records of the file name, a NUL and the code byte (none: 0).
; An MZ image whose code segment is its PSP's, so it is laid out like a .COM.

        bits 16
        cpu 8086

header:
        db 'MZ'
        dw image_size % 512             ; bytes in the last page
        dw (image_size + 511) / 512     ; pages
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw 0x1000                       ; at least 64 KB more
        dw 0xFFFF
        dw 0xFFF0                       ; SS: the PSP
        dw 0xFFFE                       ; SP
        dw 0                            ; checksum
        dw 0x100                        ; IP
        dw 0xFFF0                       ; CS: the PSP
        dw 0x1C                         ; relocation table
        dw 0                            ; overlay
        times 32 - ($ - header) db 0

        section code vstart=0x100
start:
        ; ES:DI over the environment to the program's own path after it.
        mov es, [0x2C]
        xor di, di
        xor al, al
        mov cx, 0xFFFF
.env:   repne scasb
        cmp byte [es:di], 0
        jne .env
        add di, 3                       ; the NUL, then the string count
        mov si, di
        mov di, path
        mov bx, di                      ; after the last backslash
.copy:  mov al, [es:si]
        inc si
        mov [di], al
        inc di
        cmp al, '\'
        jne .nosep
        mov bx, di
.nosep: or al, al
        jnz .copy
        mov [name_at], bx
        push ds
        pop es

        ; All of standard input.
        mov dx, input
.read:  mov cx, input + INPUT_MAX
        sub cx, dx
        jz .readdone
        mov ah, 0x3F
        xor bx, bx
        int 0x21
        jc .readdone
        or ax, ax
        jz .readdone
        add dx, ax
        jmp .read
.readdone:
        sub dx, input
        mov [input_len], dx

        ; The answer file, in the current directory.
        mov ax, 0x4300
        mov dx, answer_name
        int 0x21
        jc .noanswer
        mov byte [record + 1], '1'
.noanswer:
        mov al, [0x80]
        mov [record + 3], al

        ; The record, at the end of HATCH.LOG.
        mov si, log_name
        call set_name
        mov ax, 0x3D01
        mov dx, path
        int 0x21
        jnc .opened
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc .logged
.opened:
        mov bx, ax
        mov ax, 0x4202
        xor cx, cx
        xor dx, dx
        int 0x21
        mov dx, record
        mov cx, 4
        call write
        mov dx, 0x81
        xor ch, ch
        mov cl, [0x80]
        call write
        mov dx, input_tag
        mov cx, 3
        call write
        mov dx, input
        mov cx, [input_len]
        call write
        mov ah, 0x3E
        int 0x21
.logged:

        ; The last word that starts with /F: its file name in SI, length DX.
        mov si, 0x81
        xor ch, ch
        mov cl, [0x80]
        mov di, si
        add di, cx                      ; the tail's end
        mov word [file_len], 0
.scan:  cmp si, di
        jae .scanned
        cmp byte [si], '/'
        jne .next
        cmp byte [si + 1], 'F'
        jne .next
        cmp si, 0x81
        je .word
        cmp byte [si - 1], ' '
        jne .next
.word:  lea bx, [si + 2]
        mov [file_at], bx
.wordend:
        cmp bx, di
        jae .wordlen
        cmp byte [bx], ' '
        je .wordlen
        inc bx
        jmp .wordend
.wordlen:
        sub bx, [file_at]
        mov [file_len], bx
.next:  inc si
        jmp .scan
.scanned:

        ; Its code in HATCH.TBL.
        mov byte [code], 0
        mov si, table_name
        call set_name
        mov ax, 0x3D00
        mov dx, path
        int 0x21
        jc .exit
        mov bx, ax
        mov ah, 0x3F
        mov cx, TABLE_MAX
        mov dx, table
        int 0x21
        jc .close
        mov di, table
        add ax, di
        mov [table_end], ax
        mov di, table
.entry: cmp di, [table_end]
        jae .close
        mov si, [file_at]
        mov cx, [file_len]
        ; The entry's name ends at a NUL; the code follows.
        mov dx, di
.cmp:   jcxz .namesend
        mov al, [di]
        cmp al, [si]
        jne .skip
        inc si
        inc di
        dec cx
        jmp .cmp
.namesend:
        cmp byte [di], 0
        jne .skip
        mov al, [di + 1]
        mov [code], al
        jmp .close
.skip:  cmp di, [table_end]
        jae .close
        cmp byte [di], 0
        je .skipped
        inc di
        jmp .skip
.skipped:
        add di, 2                       ; the NUL and the code
        jmp .entry
.close: mov ah, 0x3E
        int 0x21
.exit:  mov ah, 0x4C
        mov al, [code]
        int 0x21

; Writes CX bytes at DX to handle BX.
write:  mov ah, 0x40
        int 0x21
        ret

; Puts the file name at SI after the program's directory in `path`.
set_name:
        mov di, [name_at]
.c:     lodsb
        stosb
        or al, al
        jnz .c
        ret

INPUT_MAX equ 16384
TABLE_MAX equ 4096

answer_name db 'QV-BROOD.$$$', 0
log_name    db 'HATCH.LOG', 0
table_name  db 'HATCH.TBL', 0
record      db 'A', '0', 'T', 0
input_tag   db 'I'
input_len   dw 0
image_end:

        section data nobits vfollows=code
name_at     resw 1
file_at     resw 1
file_len    resw 1
table_end   resw 1
code        resb 1
path        resb 128
table       resb TABLE_MAX
input       resb INPUT_MAX

image_size equ 32 + (image_end - start)
