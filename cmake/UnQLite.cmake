# UnQLite, the key/value store under the settings stores.
#
# The amalgamation comes from the npm package below, checked against its
# integrity hash and unpacked into the build tree when the build is configured.
# Two copies are kept there:
#   reference/  the published sources, unchanged (the tests build them too);
#   patched/    the sources zpcore is built from: the database signature is
#               "zpdata" instead of "unqlite", a failed first access closes
#               the file it opened, the hash engine checks what it reads
#               from a file before using it, no cached page outlives a commit
#               or a failed first access, each call of the key/value
#               interface is one access that keeps no lock once it is done,
#               a caller's busy handler is asked before a busy lock is given
#               up and the clock is read safely from any thread. unqlite.h
#               declares the busy handler's setter.
# Defines the static library target zpcore_unqlite and the variables
# ZPCORE_UNQLITE_REFERENCE_DIR and ZPCORE_UNQLITE_PATCHED_DIR.

set(ZPCORE_UNQLITE_PACKAGE "unqlite@0.3.5")
set(ZPCORE_UNQLITE_TARBALL "unqlite-0.3.5.tgz")
set(ZPCORE_UNQLITE_INTEGRITY
    "sha512-k7F4m1CpBbAZu3dnEijKySdS7G9kJ+6VgYieAT7UVewteVWE6lx6shu12VhsWLscvtts0sv6Qkixh0lno8daKQ==")

set(_unqlite_dir ${PROJECT_BINARY_DIR}/_deps/unqlite)
set(ZPCORE_UNQLITE_REFERENCE_DIR ${_unqlite_dir}/reference)
set(ZPCORE_UNQLITE_PATCHED_DIR ${_unqlite_dir}/patched)

# Hex digits to standard Base64 with padding, as npm writes integrity hashes.
function(_zpcore_hex_to_base64 hex out_var)
    set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    string(LENGTH "${hex}" hex_length)
    set(result "")
    set(offset 0)
    while(offset LESS hex_length)
        string(SUBSTRING "${hex}" ${offset} 6 group)
        string(LENGTH "${group}" group_length)
        math(EXPR byte_count "${group_length} / 2")
        string(APPEND group "000000")
        string(SUBSTRING "${group}" 0 6 group)
        math(EXPR value "0x${group}")
        set(chars "")
        foreach(shift 18 12 6 0)
            math(EXPR index "(${value} >> ${shift}) & 63")
            string(SUBSTRING "${alphabet}" ${index} 1 char)
            string(APPEND chars "${char}")
        endforeach()
        math(EXPR keep "${byte_count} + 1")
        string(SUBSTRING "${chars}" 0 ${keep} chars)
        while(keep LESS 4)
            string(APPEND chars "=")
            math(EXPR keep "${keep} + 1")
        endwhile()
        string(APPEND result "${chars}")
        math(EXPR offset "${offset} + 6")
    endwhile()
    set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# Replaces the text `from` in the text held by `text_var`, which must hold it
# exactly `count` times, stopping the configure when it does not.
function(_zpcore_patch text_var count from to what)
    # Every occurrence removed shortens the text by the length of `from`.
    string(REPLACE "${from}" "" without "${${text_var}}")
    string(LENGTH "${${text_var}}" text_length)
    string(LENGTH "${without}" without_length)
    string(LENGTH "${from}" from_length)
    math(EXPR found "(${text_length} - ${without_length}) / ${from_length}")
    if(NOT found EQUAL count)
        message(FATAL_ERROR "UnQLite: cannot apply the change '${what}': the text it replaces is "
            "found ${found} times instead of ${count} in unqlite.c of ${ZPCORE_UNQLITE_PACKAGE}")
    endif()
    string(REPLACE "${from}" "${to}" result "${${text_var}}")
    set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

function(_zpcore_patch_once text_var from to what)
    _zpcore_patch(${text_var} 1 "${from}" "${to}" "${what}")
    set(${text_var} "${${text_var}}" PARENT_SCOPE)
endfunction()

function(_zpcore_prepare_unqlite)
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} recipe_hash)
    set(stamp_text "${ZPCORE_UNQLITE_INTEGRITY} ${recipe_hash}")
    set(stamp_file ${_unqlite_dir}/prepared.stamp)
    if(EXISTS ${stamp_file})
        file(READ ${stamp_file} stamp)
        if(stamp STREQUAL stamp_text
                AND EXISTS ${ZPCORE_UNQLITE_PATCHED_DIR}/unqlite.c
                AND EXISTS ${ZPCORE_UNQLITE_REFERENCE_DIR}/unqlite.c)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE ${_unqlite_dir})
    file(MAKE_DIRECTORY ${_unqlite_dir})

    find_program(ZPCORE_NPM_EXECUTABLE npm)
    if(NOT ZPCORE_NPM_EXECUTABLE OR NOT EXISTS "${ZPCORE_NPM_EXECUTABLE}")
        message(FATAL_ERROR "UnQLite: npm was not found. It fetches ${ZPCORE_UNQLITE_PACKAGE}; "
            "scripts/setup.sh installs it.")
    endif()

    message(STATUS "UnQLite: fetching ${ZPCORE_UNQLITE_PACKAGE} with npm")
    execute_process(
        COMMAND ${ZPCORE_NPM_EXECUTABLE} pack ${ZPCORE_UNQLITE_PACKAGE} --ignore-scripts --loglevel=error
        WORKING_DIRECTORY ${_unqlite_dir}
        RESULT_VARIABLE npm_result
        OUTPUT_VARIABLE npm_output
        ERROR_VARIABLE npm_error)
    set(tarball ${_unqlite_dir}/${ZPCORE_UNQLITE_TARBALL})
    if(NOT npm_result EQUAL 0 OR NOT EXISTS ${tarball})
        message(FATAL_ERROR "UnQLite: 'npm pack ${ZPCORE_UNQLITE_PACKAGE}' failed "
            "(exit ${npm_result}):\n${npm_error}${npm_output}")
    endif()

    file(SHA512 ${tarball} digest_hex)
    _zpcore_hex_to_base64(${digest_hex} digest_base64)
    if(NOT "sha512-${digest_base64}" STREQUAL ZPCORE_UNQLITE_INTEGRITY)
        file(REMOVE ${tarball})
        message(FATAL_ERROR "UnQLite: ${ZPCORE_UNQLITE_TARBALL} does not match its pinned hash.\n"
            "  expected ${ZPCORE_UNQLITE_INTEGRITY}\n  received sha512-${digest_base64}")
    endif()

    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${_unqlite_dir}/package
        PATTERNS package/unqlite/unqlite.c package/unqlite/unqlite.h package/unqlite/license.txt)
    set(extracted ${_unqlite_dir}/package/package/unqlite)
    foreach(name unqlite.c unqlite.h)
        if(NOT EXISTS ${extracted}/${name})
            message(FATAL_ERROR "UnQLite: ${ZPCORE_UNQLITE_TARBALL} holds no unqlite/${name}")
        endif()
    endforeach()
    file(COPY ${extracted}/unqlite.c ${extracted}/unqlite.h ${extracted}/license.txt
        DESTINATION ${ZPCORE_UNQLITE_REFERENCE_DIR})

    file(READ ${extracted}/unqlite.c source)
    # zpcore's databases carry a 6-byte signature; every later header field
    # moves one byte forward with it.
    _zpcore_patch_once(source
        "#define UNQLITE_DB_SIG \"unqlite\""
        "#define UNQLITE_DB_SIG \"zpdata\""
        "database signature")
    # The published pager keeps the file open, and any lock it took, when the
    # first access fails (another header, a busy lock): one descriptor lost per
    # failed access. Close it again so that the next access starts clean.
    # That access must not find the pages the failed one made either: on an
    # empty file the hash engine makes its header page before it asks for the
    # write lock, and when another writer holds that lock the blank page stays
    # cached. Once that writer has committed, the next access would take the
    # blank page for the stored header and report the store as corrupt.
    _zpcore_patch_once(source
        "static int pager_shared_lock(Pager *pPager)\n{\n"
        "static int pager_shared_lock_open(Pager *pPager);
static void pager_drop_cache(Pager *pPager);
static int pager_shared_lock(Pager *pPager)
{
	int rc;
	Page *pPage;
	if( pPager->iRefused != UNQLITE_OK ){
		return pPager->iRefused;
	}
	rc = pager_shared_lock_open(pPager);
	if( rc != UNQLITE_OK && pPager->iState == PAGER_OPEN && pPager->pfd ){
		pager_unlock_db(pPager,NO_LOCK);
		unqliteOsCloseFree(pPager->pAllocator,pPager->pfd);
		pPager->pfd = 0;
		for( pPage = pPager->pAll ; pPage ; pPage = pPage->pNext ){
			pPage->flags &= ~(PAGE_DIRTY|PAGE_HOT_DIRTY);
		}
		pPager->pDirty = pPager->pFirstDirty = 0;
		pPager->pHotDirty = pPager->pFirstHot = 0;
		pPager->nHot = 0;
		if( pPager->pVec ){
			unqliteBitvecDestroy(pPager->pVec);
			pPager->pVec = 0;
		}
		pager_drop_cache(pPager);
	}
	return rc;
}
static int pager_shared_lock_open(Pager *pPager)
{
"
        "close the file after a failed first access")

    # The chunk list passed to the overflow writer ends with a null pointer
    # alone: its length must not be read.
    _zpcore_patch_once(source [=[
		pData = va_arg(ap,const void *);
		nData = va_arg(ap,sxu64);
		if( pData == 0 ){
			/* No more chunks */
			break;
		}
]=] [=[
		pData = va_arg(ap,const void *);
		if( pData == 0 ){
			/* No more chunks */
			break;
		}
		nData = va_arg(ap,sxu64);
]=] "no length read after the last chunk")
    # The hash engine trusts what it reads from the file: offsets, lengths and
    # page numbers taken from a damaged page make it read and write outside
    # its buffers, follow chains for ever or allocate gigabytes. Every one of
    # them is checked before use; the first damage found is reported as
    # UNQLITE_CORRUPT and keeps the handle from touching the store again, so
    # that a damaged store is read as empty and left as it is.
    _zpcore_patch_once(source [=[
/* Magic number identifying a valid storage image */
]=] [=[
static pgno unqliteKvIoPageCount(unqlite_kv_handle pHandle);
/* Magic number identifying a valid storage image */
]=] "page count for the hash engine")
    _zpcore_patch_once(source [=[
	sxu32 nMagic;                 /* Magic number to identify a valid linear hash disk database */
};
]=] [=[
	sxu32 nMagic;                 /* Magic number to identify a valid linear hash disk database */
	int bCorrupt;                 /* A damaged page was met: nothing more is read or written */
};
static int lhCorrupt(lhash_kv_engine *pEngine)
{
	pEngine->bCorrupt = 1;
	return UNQLITE_CORRUPT;
}
/* Pages 0 and 1 hold the headers: no chain or map points at them. */
static int lhPageNumberValid(lhash_kv_engine *pEngine,pgno iNum)
{
	return iNum > 1 && iNum < unqliteKvIoPageCount(pEngine->pIo->pHandle);
}
static sxu64 lhFileBytes(lhash_kv_engine *pEngine)
{
	return (sxu64)unqliteKvIoPageCount(pEngine->pIo->pHandle) * (sxu64)pEngine->iPageSize;
}
]=] "corruption state of the hash engine")
    _zpcore_patch_once(source [=[
		if( zRaw >= zEnd ){
			break;
		}
		/* Extract the logical and real bucket number */
]=] [=[
		if( zEnd - zRaw < 16 ){
			return lhCorrupt(pEngine);
		}
		/* Extract the logical and real bucket number */
]=] "bucket map records inside their page")
    _zpcore_patch_once(source [=[
		/* Install the record in the map */
]=] [=[
		if( !lhPageNumberValid(pEngine,iReal) ){
			return lhCorrupt(pEngine);
		}
		/* Install the record in the map */
]=] "bucket pages inside the file")
    _zpcore_patch_once(source [=[
	pEngine->nmax_split_nucket = pEngine->max_split_bucket << 1;
]=] [=[
	if( pEngine->max_split_bucket < 1 || pEngine->max_split_bucket > 0x80000000
		|| (pEngine->max_split_bucket & (pEngine->max_split_bucket - 1))
		|| pEngine->split_bucket >= pEngine->max_split_bucket
		|| (pEngine->nFreeList && !lhPageNumberValid(pEngine,pEngine->nFreeList)) ){
		return lhCorrupt(pEngine);
	}
	pEngine->nmax_split_nucket = pEngine->max_split_bucket << 1;
]=] "split buckets and free list of the hash header")
    _zpcore_patch_once(source [=[
	/* Load the bucket map chain if any */
	for(;;){
]=] [=[
	/* Load the bucket map chain if any */
	pgno nMapPage = 0;
	for(;;){
]=] "count of bucket map pages")
    _zpcore_patch_once(source [=[
		if( iNext == 0 ){
			/* No more map pages */
			break;
		}
]=] [=[
		if( iNext == 0 ){
			/* No more map pages */
			break;
		}
		if( !lhPageNumberValid(pEngine,iNext) || ++nMapPage >= unqliteKvIoPageCount(pEngine->pIo->pHandle) ){
			return lhCorrupt(pEngine);
		}
]=] "bucket map chain inside the file and without a loop")
    _zpcore_patch_once(source [=[
	iOfft = (sxu16)(zRaw - (const unsigned char *)pPage->pRaw->zData);
]=] [=[
	if( zRaw - (const unsigned char *)pPage->pRaw->zData < L_HASH_PAGE_HDR_SZ
		|| zEnd - zRaw < L_HASH_CELL_SZ ){
		return lhCorrupt(pPage->pHash);
	}
	iOfft = (sxu16)(zRaw - (const unsigned char *)pPage->pRaw->zData);
]=] "cell header inside its page")
    _zpcore_patch_once(source [=[
	/* Perform a sanity check */
	if( iNext > 0 && &pPage->pRaw->zData[iNext] >= zEnd ){
		return UNQLITE_CORRUPT;
	}
]=] [=[
	/* Perform a sanity check */
	if( lhCellDamaged(pPage,iOfft,nKey,nData,iNext,zRaw + 2) ){
		return lhCorrupt(pPage->pHash);
	}
]=] "cell fields against the page and the file")
    _zpcore_patch_once(source [=[
/*
 * Parse a raw cell fetched from disk.
 */
]=] [=[
/*
 * A cell's next cell must leave room for its header, a local payload must
 * lie inside the page and an overflowing one inside the file.
 */
static int lhCellDamaged(lhpage *pPage,sxu16 iOfft,sxu32 nKey,sxu64 nData,sxu16 iNext,const unsigned char *zOvfl)
{
	lhash_kv_engine *pEngine = pPage->pHash;
	sxu64 nLimit;
	pgno iOvfl;
	if( iNext > 0 && (iNext < L_HASH_PAGE_HDR_SZ || iNext + L_HASH_CELL_SZ > pEngine->iPageSize) ){
		return 1;
	}
	if( nKey < 1 ){
		return 1;
	}
	SyBigEndianUnpack64(zOvfl,&iOvfl);
	if( iOvfl == 0 ){
		nLimit = (sxu64)(pEngine->iPageSize - iOfft - L_HASH_CELL_SZ);
	}else{
		if( !lhPageNumberValid(pEngine,iOvfl) ){
			return 1;
		}
		nLimit = lhFileBytes(pEngine);
	}
	return nKey > nLimit || nData > nLimit || nKey + nData > nLimit;
}
/*
 * Parse a raw cell fetched from disk.
 */
]=] "cell check")
    _zpcore_patch_once(source [=[
		/* TICKET: 14-32-chm@symisc.net: Key too large for memory */
		SyBlobRelease(&pCell->sKey);
	}
]=] [=[
		/* TICKET: 14-32-chm@symisc.net: Key too large for memory */
		SyBlobRelease(&pCell->sKey);
		if( pPage->pHash->bCorrupt ){
			SyMemBackendPoolFree(&pPage->pHash->sAllocator,pCell);
			return UNQLITE_CORRUPT;
		}
	}
]=] "a damaged overflowing key fails the cell")
    _zpcore_patch_once(source [=[
static int lhPageFreeSpace(lhpage *pPage)
{
	const unsigned char *zEnd,*zRaw = pPage->pRaw->zData;
	lhphdr *pHdr = &pPage->sHdr;
	sxu16 iNext,iAmount;
	sxu16 nFree = 0;
	if( pHdr->iFree < 1 ){
		/* Don't bother processing, the page is full */
		pPage->nFree = 0;
		return UNQLITE_OK;
	}
	/* Point to first free block */
	zEnd = &zRaw[pPage->pHash->iPageSize];
	zRaw += pHdr->iFree;
	for(;;){
		/* Offset of the next free block */
		SyBigEndianUnpack16(zRaw,&iNext);
		zRaw += 2;
		/* Available space on this block */
		SyBigEndianUnpack16(zRaw,&iAmount);
		nFree += iAmount;
		if( iNext < 1 ){
			/* No more free blocks */
			break;
		}
		/* Point to the next free block*/
		zRaw = &pPage->pRaw->zData[iNext];
		if( zRaw >= zEnd ){
			/* Corrupt page */
			return UNQLITE_CORRUPT;
		}
	}
	/* Save the amount of free space */
	pPage->nFree = nFree;
	return UNQLITE_OK;
}
]=] [=[
static int lhPageFreeSpace(lhpage *pPage)
{
	const unsigned char *zRaw = pPage->pRaw->zData;
	int iPageSize = pPage->pHash->iPageSize;
	sxu16 iBlock,iNext,iAmount;
	sxu32 nFree = 0;
	int nBlock = 0;
	pPage->nFree = 0;
	for( iBlock = pPage->sHdr.iFree ; iBlock > 0 ; iBlock = iNext ){
		/* Blocks of less than 4 bytes are never linked: a longer chain loops */
		if( iBlock < L_HASH_PAGE_HDR_SZ || iBlock + 4 > iPageSize || ++nBlock > iPageSize / 4 ){
			return lhCorrupt(pPage->pHash);
		}
		SyBigEndianUnpack16(&zRaw[iBlock],&iNext);
		SyBigEndianUnpack16(&zRaw[iBlock + 2],&iAmount);
		if( iAmount < 4 || iBlock + iAmount > iPageSize ){
			return lhCorrupt(pPage->pHash);
		}
		nFree += iAmount;
	}
	if( nFree > L_HASH_MX_FREE_SPACE(iPageSize) ){
		return lhCorrupt(pPage->pHash);
	}
	pPage->nFree = (sxu16)nFree;
	return UNQLITE_OK;
}
]=] "free blocks inside their page")
    _zpcore_patch_once(source [=[
static int lhLoadCells(lhpage *pPage)
{
	const unsigned char *zEnd,*zRaw = pPage->pRaw->zData;
	lhphdr *pHdr = &pPage->sHdr;
	lhcell *pCell = 0; /* cc warning */
	int rc;
	/* Calculate the amount of free space available first */
	rc = lhPageFreeSpace(pPage);
	if( rc != UNQLITE_OK ){
		return rc;
	}
	if( pHdr->iOfft < 1 ){
		/* Don't bother processing, the page is empty */
		return UNQLITE_OK;
	}
	/* Point to first cell */
	zRaw += pHdr->iOfft;
	zEnd = &zRaw[pPage->pHash->iPageSize];
	for(;;){
		/* Parse a single cell */
		rc = lhParseOneCell(pPage,zRaw,zEnd,&pCell);
		if( rc != UNQLITE_OK ){
			return rc;
		}
		if( pCell->iNext < 1 ){
			/* No more cells */
			break;
		}
		/* Point to the next cell */
		zRaw = &pPage->pRaw->zData[pCell->iNext];
		if( zRaw >= zEnd ){
			/* Corrupt page */
			return UNQLITE_CORRUPT;
		}
	}
	/* All done */
	return UNQLITE_OK;
}
]=] [=[
static int lhLoadCells(lhpage *pPage)
{
	const unsigned char *zRaw = pPage->pRaw->zData;
	int iPageSize = pPage->pHash->iPageSize;
	lhcell *pCell = 0;
	sxu64 nUsed = 0;
	sxu16 iOfft;
	int nCell = 0;
	int rc;
	/* Calculate the amount of free space available first */
	rc = lhPageFreeSpace(pPage);
	if( rc != UNQLITE_OK ){
		return rc;
	}
	for( iOfft = pPage->sHdr.iOfft ; iOfft > 0 ; iOfft = pCell->iNext ){
		/* Cells do not overlap: a longer chain loops */
		if( ++nCell > iPageSize / L_HASH_CELL_SZ ){
			return lhCorrupt(pPage->pHash);
		}
		rc = lhParseOneCell(pPage,&zRaw[iOfft],&zRaw[iPageSize],&pCell);
		if( rc != UNQLITE_OK ){
			return rc;
		}
		nUsed += L_HASH_CELL_SZ + (pCell->iOvfl ? 0 : pCell->nKey + pCell->nData);
	}
	/* Cells and free blocks share the page: defragmenting writes them all */
	if( nUsed + pPage->nFree > (sxu64)L_HASH_MX_FREE_SPACE(iPageSize) ){
		return lhCorrupt(pPage->pHash);
	}
	return UNQLITE_OK;
}
]=] "cells inside their page, without a loop or an overlap")
    _zpcore_patch_once(source [=[
	/* Aquire the page from the pager first */
]=] [=[
	if( pEngine->bCorrupt ){
		return UNQLITE_CORRUPT;
	}
	if( !lhPageNumberValid(pEngine,pnum) ){
		return lhCorrupt(pEngine);
	}
	/* Aquire the page from the pager first */
]=] "bucket and slave pages inside the file")
    _zpcore_patch_once(source [=[
			/* Slave page. Not a fatal error if something goes wrong here */
			lhLoadPage(pEngine,pPage->sHdr.iSlave,pMaster,0,iNest++);
]=] [=[
			/* Slave page: only its damage is a fatal error here */
			rc = lhLoadPage(pEngine,pPage->sHdr.iSlave,pMaster,0,iNest + 1);
			if( pEngine->bCorrupt ){
				return rc;
			}
]=] "damaged slave pages and the slave depth")
    _zpcore_patch_once(source [=[
				SyBigEndianUnpack16(zPayload,&pCell->iDataOfft);
				zPayload += 2;
]=] [=[
				SyBigEndianUnpack16(zPayload,&pCell->iDataOfft);
				zPayload += 2;
				if( !lhPageNumberValid(pEngine,pCell->iDataPage) || pCell->iDataOfft < 8
					|| pCell->iDataOfft > pEngine->iPageSize ){
					pEngine->pIo->xPageUnref(pOvfl);
					return lhCorrupt(pEngine);
				}
]=] "data page and offset inside the file")
    # The first overflow page holds 10 bytes of data position before the key.
    _zpcore_patch_once(source [=[
				data_offset = 1;
			}
]=] [=[
				data_offset = 1;
			}
			nByte = (sxu32)(&pOvfl->zData[pEngine->iPageSize] - zPayload);
]=] "key bytes of the first overflow page")
    _zpcore_patch(source 2 [=[
			/* Next overflow page in the chain */
			SyBigEndianUnpack64(pOvfl->zData,&iOvfl);
]=] [=[
			/* Next overflow page in the chain */
			SyBigEndianUnpack64(pOvfl->zData,&iOvfl);
			if( iOvfl && !lhPageNumberValid(pEngine,iOvfl) ){
				pEngine->pIo->xPageUnref(pOvfl);
				return lhCorrupt(pEngine);
			}
]=] "overflow chains inside the file")
    _zpcore_patch(source 2 [=[
		}
		rc = UNQLITE_OK;
	}
	return rc;
}
]=] [=[
		}
		if( nData > 0 ){
			/* The chain ends before the payload */
			return lhCorrupt(pEngine);
		}
		rc = UNQLITE_OK;
	}
	return rc;
}
]=] "overflow chains as long as their payload")
    _zpcore_patch_once(source [=[
			SyBigEndianUnpack64(pPage->zData,&pEngine->nFreeList);
]=] [=[
			SyBigEndianUnpack64(pPage->zData,&pEngine->nFreeList);
			if( pEngine->nFreeList && !lhPageNumberValid(pEngine,pEngine->nFreeList) ){
				return lhCorrupt(pEngine);
			}
]=] "free page list inside the file")
    _zpcore_patch_once(source [=[
	sxu16 iNext,iBlksz,nByte;
]=] [=[
	sxu16 iNext,iBlksz,nByte;
	int nBlock = 0;
]=] "count of visited free blocks")
    _zpcore_patch_once(source [=[
		if( zPtr >= zEnd ){
			return UNQLITE_FULL;
		}
]=] [=[
		if( zPtr - pPage->pRaw->zData < L_HASH_PAGE_HDR_SZ || zEnd - zPtr < 4
			|| ++nBlock > pPage->pHash->iPageSize / 4 ){
			return lhCorrupt(pPage->pHash);
		}
]=] "allocation from free blocks inside the page")
    _zpcore_patch_once(source [=[
		SyBigEndianUnpack16(&zPtr[2],&iBlksz);
]=] [=[
		SyBigEndianUnpack16(&zPtr[2],&iBlksz);
		if( iBlksz > zEnd - zPtr ){
			return lhCorrupt(pPage->pHash);
		}
]=] "allocated free block inside the page")
    _zpcore_patch_once(source [=[
		pgno iNext = pCell->iOvfl;
		for(;;){
]=] [=[
		pgno iNext = pCell->iOvfl;
		pgno nFreed = 0;
		for(;;){
			if( ++nFreed >= unqliteKvIoPageCount(pEngine->pIo->pHandle) ){
				return lhCorrupt(pEngine);
			}
]=] "removal of an overflow chain without a loop")
    _zpcore_patch_once(source [=[
			/* Next page on the chain */
			SyBigEndianUnpack64(pOvfl->zData,&iNext);
]=] [=[
			/* Next page on the chain */
			SyBigEndianUnpack64(pOvfl->zData,&iNext);
			if( iNext && !lhPageNumberValid(pEngine,iNext) ){
				pEngine->pIo->xPageUnref(pOvfl);
				return lhCorrupt(pEngine);
			}
]=] "removal of an overflow chain inside the file")
    _zpcore_patch_once(source [=[
	pOld = pOvfl;
	for(;;){
]=] [=[
	pOld = pOvfl;
	pgno nReleased = 0;
	for(;;){
		if( ++nReleased >= unqliteKvIoPageCount(pEngine->pIo->pHandle) ){
			return lhCorrupt(pEngine);
		}
]=] "release of an overwritten chain without a loop")
    _zpcore_patch_once(source [=[
		/* Next overflow page to be released */
		SyBigEndianUnpack64(pOld->zData,&iOvfl);
]=] [=[
		/* Next overflow page to be released */
		SyBigEndianUnpack64(pOld->zData,&iOvfl);
		if( iOvfl && !lhPageNumberValid(pEngine,iOvfl) ){
			return lhCorrupt(pEngine);
		}
]=] "release of an overwritten chain inside the file")
    _zpcore_patch_once(source [=[
	/* Acquire the first page (DB hash Header) so that everything gets loaded autmatically */
]=] [=[
	if( pEngine->bCorrupt ){
		return UNQLITE_CORRUPT;
	}
	/* Acquire the first page (DB hash Header) so that everything gets loaded autmatically */
]=] "no write to a damaged store")
    _zpcore_patch_once(source [=[
	if( dbSize < 1 ){
		/* A new database, create the header */
]=] [=[
	if( pHash->bCorrupt ){
		return UNQLITE_CORRUPT;
	}
	if( dbSize < 1 ){
		/* A new database, create the header */
]=] "no second reading of a damaged header")
    _zpcore_patch_once(source [=[
static int unqliteKvIoPageGet(unqlite_kv_handle pHandle,pgno iNum,unqlite_page **ppPage)
{
	int rc;
	rc = unqlitePagerAcquire((Pager *)pHandle,iNum,ppPage,0,0);
	return rc;
}
]=] [=[
static int unqliteKvIoPageGet(unqlite_kv_handle pHandle,pgno iNum,unqlite_page **ppPage)
{
	int rc;
	rc = unqlitePagerAcquire((Pager *)pHandle,iNum,ppPage,0,0);
	return rc;
}
static pgno unqliteKvIoPageCount(unqlite_kv_handle pHandle)
{
	return ((Pager *)pHandle)->dbSize;
}
]=] "page count of the pager")
    # The published pager keeps the pages it has read after a commit wrote
    # the dirty ones, and the hash engine's later writes can start from those
    # stale images: records committed one by one into a store of some size go
    # missing once it is reopened. Every cached page is dropped after the
    # commit has written the dirty pages, so that the next access reads each
    # page afresh.
    _zpcore_patch_once(source [=[
/*
 * Commit a transaction: Phase one.
 */
]=] [=[
/*
 * Drop every cached page once a commit has written them all.
 */
static void pager_drop_cache(Pager *pPager)
{
	Page *pNext,*pPage;
	for( pPage = pPager->pAll ; pPage ; pPage = pNext ){
		pNext = pPage->pNext;
		pager_release_page(pPager,pPage);
	}
	pPager->pAll = 0;
	pPager->nPage = 0;
	pPager->pHeader = 0;
	if( pPager->apHash ){
		SyZero((void *)pPager->apHash,sizeof(Page *) * pPager->nSize);
	}
}
/*
 * Commit a transaction: Phase one.
 */
]=] "cache drop after a commit")
    _zpcore_patch_once(source [=[
		unqliteGenError(pPager->pDb,"IO error while writing dirty pages, rollback your database");
		return rc;
	}
]=] [=[
		unqliteGenError(pPager->pDb,"IO error while writing dirty pages, rollback your database");
		return rc;
	}
	pager_drop_cache(pPager);
]=] "no page kept past a commit")
    # With the cache dropped, the hash engine's header page is gone too: each
    # access that loads page one again makes the fresh copy its header.
    _zpcore_patch_once(source [=[
/*
 * Perform a record lookup.
 */
]=] [=[
/*
 * Point the engine at the pager's copy of page one, loading it again when a
 * commit dropped it from the cache.
 */
static int lhLoadHeaderPage(lhash_kv_engine *pEngine)
{
	unqlite_page *pHeader;
	int rc;
	if( pEngine->pIo->xLookup(pEngine->pIo->pHandle,1,&pHeader) != UNQLITE_OK ){
		rc = pEngine->pIo->xGet(pEngine->pIo->pHandle,1,&pHeader);
		if( rc != UNQLITE_OK ){
			return rc;
		}
	}
	pEngine->pHeader = pHeader;
	return UNQLITE_OK;
}
/*
 * Perform a record lookup.
 */
]=] "header page loaded again")
    _zpcore_patch(source 4 [=[
rc = pEngine->pIo->xGet(pEngine->pIo->pHandle,1,0);
]=] [=[
rc = lhLoadHeaderPage(pEngine);
]=] "header page of each lookup, write and cursor")
    # The published pager gives up at once when another handle, in this
    # process or another, holds the lock it needs: a read finds the store
    # "busy" while a writer commits and a commit fails while a reader reads.
    # unqlite_busy_handler() lets the caller be asked, after each busy answer,
    # whether to try again (it sleeps before it says yes), as SQLite's busy
    # handler does; the caller keeps the deadline, so that one deadline can
    # cover every wait of its call. The reserved lock is never waited for: the
    # handle asking for it holds the shared lock, and the writer holding the
    # reserved lock may be waiting for that very shared lock to go. The caller
    # gets "busy", its access ends, and it tries again.
    _zpcore_patch_once(source [=[
  }while( rc==UNQLITE_BUSY && pPager->xBusyHandler && pPager->xBusyHandler(pPager->pBusyHandlerArg) );
]=] [=[
  }while( rc==UNQLITE_BUSY && locktype!=RESERVED_LOCK && pPager->xBusyHandler
          && pPager->xBusyHandler(pPager->pBusyHandlerArg) );
]=] "busy handler asked for every lock but the reserved one")
    set(busy_handler_declaration [=[
UNQLITE_APIEXPORT int unqlite_rollback(unqlite *pDb);
UNQLITE_APIEXPORT int unqlite_busy_handler(unqlite *pDb,int (*xBusy)(void *),void *pUserData);
]=])
    _zpcore_patch_once(source [=[
UNQLITE_APIEXPORT int unqlite_rollback(unqlite *pDb);
]=] "${busy_handler_declaration}" "busy handler declared")
    # The published pager keeps the shared lock, its cached pages and the
    # engine's copy of the header from the first access until the handle is
    # closed: a handle kept open after one read locks every writer out. Each
    # call of the key/value interface is one access instead, as an autocommit
    # read is: outside a write transaction the call ends by letting go of the
    # lock, the file, the pages and the engine's state, and the next call
    # reads the store afresh. A damaged store, found by one access, refuses
    # every later one without reading it again.
    _zpcore_patch_once(source [=[
  int iState;                    /* Pager state */
]=] [=[
  int iState;                    /* Pager state */
  int iRefused;                  /* Non-zero: the error every later access fails with */
]=] "refusal of a damaged store")
    _zpcore_patch_once(source [=[
UNQLITE_PRIVATE int unqlitePagerRegisterKvEngine(Pager *pPager,unqlite_kv_methods *pMethods);
]=] [=[
UNQLITE_PRIVATE int unqlitePagerRegisterKvEngine(Pager *pPager,unqlite_kv_methods *pMethods);
UNQLITE_PRIVATE void unqlitePagerEndAccess(unqlite *pDb,int rc);
]=] "end of an access declared")
    _zpcore_patch_once(source [=[
/*
 * Set a cache limit. Note that, this is a simple hint, the pager is not
]=] [=[
/*
 * End the access a call of the key/value interface made. Within a write
 * transaction the locks stay until its commit or rollback.
 */
UNQLITE_PRIVATE void unqlitePagerEndAccess(unqlite *pDb,int rc)
{
	Pager *pPager = pDb->sDB.pPager;
	unqlite_kv_engine *pEngine = pPager->pEngine;
	unqlite_kv_io *pIo = pEngine->pIo;
	if( rc == UNQLITE_CORRUPT ){
		pPager->iRefused = UNQLITE_CORRUPT;
	}
	if( pPager->is_mem || pPager->iState != PAGER_READER ){
		return;
	}
	/* The pages first: releasing them frees what the engine keeps of them */
	pager_drop_cache(pPager);
	if( pIo->pMethods->xRelease ){
		pIo->pMethods->xRelease(pEngine);
	}
	SyZero(pEngine,(sxu32)pIo->pMethods->szKv);
	pEngine->pIo = pIo;
	if( pIo->pMethods->xInit ){
		rc = pIo->pMethods->xInit(pEngine,pPager->iPageSize);
		if( rc != UNQLITE_OK ){
			pPager->iRefused = rc;
		}
	}
	if( pIo->pMethods->xCursorInit && pDb->sDB.pCursor ){
		pIo->pMethods->xCursorInit(pDb->sDB.pCursor);
	}
	if( pPager->pMmap ){
		const jx9_vfs *pVfs = jx9ExportBuiltinVfs();
		if( pVfs && pVfs->xUnmap ){
			pVfs->xUnmap(pPager->pMmap,pPager->dbByteSize);
		}
		pPager->pMmap = 0;
	}
	pager_unlock_db(pPager,NO_LOCK);
	unqliteOsCloseFree(pPager->pAllocator,pPager->pfd);
	pPager->pfd = 0;
	/* Made again by the next access's reading of the header */
	SyMemBackendFree(pPager->pAllocator,pPager->zTmpPage);
	pPager->zTmpPage = 0;
	if( pPager->sKv.zString != pIo->pMethods->zName ){
		SyMemBackendFree(pPager->pAllocator,(void *)pPager->sKv.zString);
	}
	SyStringInitFromBuf(&pPager->sKv,pIo->pMethods->zName,SyStrlen(pIo->pMethods->zName));
	pPager->iState = PAGER_OPEN;
}
/*
 * [CAPIREF: unqlite_busy_handler()]
 * Called after each busy answer to a lock request but the reserved one's:
 * the lock is asked for again while it returns non-zero.
 */
int unqlite_busy_handler(unqlite *pDb,int (*xBusy)(void *),void *pUserData)
{
	if( UNQLITE_DB_MISUSE(pDb) ){
		return UNQLITE_CORRUPT;
	}
	pDb->sDB.pPager->xBusyHandler = xBusy;
	pDb->sDB.pPager->pBusyHandlerArg = pUserData;
	return UNQLITE_OK;
}
/*
 * Set a cache limit. Note that, this is a simple hint, the pager is not
]=] "end of an access and the busy handler")
    foreach(method xReplace xAppend)
        set(call "\t\t\t rc = pEngine->pIo->pMethods->${method}(pEngine,pKey,nKeyLen,pData,nDataLen);\n")
        _zpcore_patch_once(source "${call}" "${call}\t\t\t unqlitePagerEndAccess(pDb,rc);\n"
            "access ended after ${method}")
    endforeach()
    _zpcore_patch_once(source [=[
			 /* Cleanup */
			 SyBlobRelease(&sBlob);
		 }
	 }
]=] [=[
			 /* Cleanup */
			 SyBlobRelease(&sBlob);
		 }
	 }
	 unqlitePagerEndAccess(pDb,rc);
]=] "one access for each fetch")
    _zpcore_patch_once(source "\t\t rc = pMethods->xData(pCur,xConsumer,pUserData);\t \n\t }\n"
        "\t\t rc = pMethods->xData(pCur,xConsumer,pUserData);\n\t }\n\t unqlitePagerEndAccess(pDb,rc);\n"
        "one access for each fetch through a callback")
    _zpcore_patch_once(source [=[
			 rc = pMethods->xDelete(pCur);
		 }
	 }
]=] [=[
			 rc = pMethods->xDelete(pCur);
		 }
	 }
	 unqlitePagerEndAccess(pDb,rc);
]=] "one access for each deletion")
    foreach(call "unqlitePagerBegin(pDb->sDB.pPager)" "unqlitePagerCommit(pDb->sDB.pPager)"
            "unqlitePagerRollback(pDb->sDB.pPager,TRUE)")
        _zpcore_patch_once(source "\t rc = ${call};\n" "\t rc = ${call};\n\t unqlitePagerEndAccess(pDb,rc);\n"
            "access ended after ${call}")
    endforeach()
    # A new store's header carries the time it was made. gmtime() hands back
    # one buffer shared by every thread: two stores made at once could each
    # get the other's time, or a mix of both.
    _zpcore_patch_once(source [=[
	struct tm *pTm;
	time_t tt;
	SXUNUSED(pVfs);
	time(&tt);
	pTm = gmtime(&tt);
	if( pTm ){ /* Yes, it can fail */
]=] [=[
	struct tm sTm,*pTm;
	time_t tt;
	SXUNUSED(pVfs);
	time(&tt);
	pTm = gmtime_r(&tt,&sTm);
	if( pTm ){ /* Yes, it can fail */
]=] "creation time of a store read safely from any thread")
    # The static mutexes carry their type from the start: writing it again on
    # every look-up, as each file lock does, is a write to shared memory that
    # no lock covers.
    _zpcore_patch_once(source [=[
		pMutex = &aStaticMutexes[nType - 3];
	}
  pMutex->nType = nType;
]=] [=[
		return &aStaticMutexes[nType - 3];
	}
  pMutex->nType = nType;
]=] "static mutexes handed out unchanged")
    file(WRITE ${ZPCORE_UNQLITE_PATCHED_DIR}/unqlite.c "${source}")
    file(READ ${extracted}/unqlite.h header)
    _zpcore_patch_once(header [=[
UNQLITE_APIEXPORT int unqlite_rollback(unqlite *pDb);
]=] "${busy_handler_declaration}" "busy handler declared in the header")
    file(WRITE ${ZPCORE_UNQLITE_PATCHED_DIR}/unqlite.h "${header}")
    file(COPY ${extracted}/license.txt DESTINATION ${ZPCORE_UNQLITE_PATCHED_DIR})

    file(REMOVE_RECURSE ${_unqlite_dir}/package)
    file(WRITE ${stamp_file} "${stamp_text}")
endfunction()

_zpcore_prepare_unqlite()

find_package(Threads REQUIRED)

# Builds one copy of the amalgamation as a static library. Its symbols stay
# hidden, so nothing of it is exported from a shared library that links it.
function(zpcore_add_unqlite_library target source_dir)
    add_library(${target} STATIC ${source_dir}/unqlite.c)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE -w)
    if(ZPCORE_SANITIZE OR ZPCORE_BUILD_FUZZERS)
        # UnQLite reads its integers through unaligned pointers and shifts
        # signed values by design; every other check stays on for it.
        target_compile_options(${target} PRIVATE -fno-sanitize=alignment,shift)
    endif()
    # HAVE_USLEEP: the file layer sleeps for the microseconds it is asked to,
    # not whole seconds.
    target_compile_definitions(${target} PRIVATE UNQLITE_ENABLE_THREADS HAVE_USLEEP=1)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${source_dir}>)
    target_link_libraries(${target} PUBLIC Threads::Threads)
endfunction()

zpcore_add_unqlite_library(zpcore_unqlite ${ZPCORE_UNQLITE_PATCHED_DIR})
