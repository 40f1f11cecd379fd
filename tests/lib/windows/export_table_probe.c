/* The functions of export_table_probe.def: a module whose export table has
 * Dorvel.dll's names and ordinals, but one function at two ordinals and a
 * variable at the last, for the export table check to refuse. */
int __stdcall ProbeOne(void *a);
int __stdcall ProbeTwo(void *a, void *b);
int __stdcall ProbeThree(void *a, void *b, void *c);
int __stdcall ProbeFour(void *a);
int __stdcall ProbeFive(void *a, void *b);
extern int ProbeData;

int __stdcall ProbeOne(void *a) { return a != 0; }
int __stdcall ProbeTwo(void *a, void *b) { return a == b; }
int __stdcall ProbeThree(void *a, void *b, void *c) { return a == b && b == c; }
int __stdcall ProbeFour(void *a) { return a == 0; }
int __stdcall ProbeFive(void *a, void *b) { return a != b; }
int ProbeData = 1;
